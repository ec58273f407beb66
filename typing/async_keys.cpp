/*
 * Keeps one flag per virtual key: held() sets it when a read carries the pressed bit, take()
 * clears it and merges it into its answer.
 */
#include "typing/async_keys.h"

namespace typing {

std::uint16_t pressedMemory::take(int vk, std::uint16_t raw) {
  if (vk < 0 || vk > 255) return raw;
  const bool kept = since_[vk].exchange(false);
  return static_cast<std::uint16_t>(kept ? (raw | 1u) : raw);
}

bool pressedMemory::held(int vk, std::uint16_t raw) {
  if ((raw & 1u) && vk >= 0 && vk <= 255) since_[vk].store(true);
  return (raw & 0x8000u) != 0;
}

pressedMemory& asyncKeys() {
  static pressedMemory memory;
  return memory;
}

}  // namespace typing
