#pragma once
// Unicode Kannada <-> the 8-bit legacy "ASCII font" encoding. Text in and out is UTF-8; legacy
// text is a string of Latin-1 characters, one per glyph code.
#include <cstdint>
#include <string>
#include <string_view>

namespace legacy {

std::string ToLegacyKn(std::string_view text);
std::string FromLegacyKn(std::string_view legacy);

// The Kannada legacy guess, as counts that can be fed a text in pieces.
struct knGuess {
  std::uint64_t k = 0, h = 0, a = 0;
  void feed(std::string_view text);
  bool looksLegacy() const;
};
bool looksLegacyKn(std::string_view text);

}  // namespace legacy
