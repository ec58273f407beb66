/*
 * Spells bytes from randomBytes as hexadecimal text, so 0x3f becomes "3f".
 */
#include "server/random.h"

#include <vector>

namespace server {

std::string randHex(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // An n of 0 also returns empty, without asking the source.
  if (n > 0 && !randomBytes(bytes.data(), n)) return {};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace server
