#pragma once
// Unicode Devanagari (Marathi, Hindi, Nepali) <-> the 8-bit legacy "ASCII font" encoding.
// Text in and out is UTF-8; font codes 0x80-0x9F appear as their Windows-1252 characters.
#include <cstdint>
#include <string>
#include <string_view>

namespace legacy {

std::string ToLegacyDev(std::string_view text);
std::string FromLegacyDev(std::string_view legacy);

// LooksLikeLegacyDev as counts that can be fed a text in pieces.
struct devGuess {
  std::uint64_t n = 0, h = 0;
  void feed(std::string_view text);
  bool looksLegacy() const;
};
bool LooksLikeLegacyDev(std::string_view text);

}  // namespace legacy
