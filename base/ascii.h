#pragma once
// ASCII letter case, for names that are ASCII by definition (JSON member names, device names):
// bytes outside A-Z and a-z, UTF-8 included, only ever equal themselves.
#include <string_view>

namespace text {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace text
