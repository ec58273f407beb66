#pragma once
#include <string>
#include <string_view>

#include "app/utf8.h"

inline std::u32string u32(std::string_view utf8) { return text::fromUtf8(utf8); }

// Code points as "U+0C95 U+0CCD", so a failing comparison of invisible signs can be read.
inline std::string cps(std::string_view utf8) {
  std::string out;
  char buf[16];
  for (char32_t c : text::fromUtf8(utf8)) {
    std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", unsigned(c));
    out += buf;
  }
  return out;
}
