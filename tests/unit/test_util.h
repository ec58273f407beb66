#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/utf8.h"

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

// One typed word of a language and the text an engine must give for it.
struct LangCase {
  const char* lang;
  const char* keys;
  const char* text;
};

template <typename Compile, std::size_t N>
void expectLangCases(Compile compile, const LangCase (&cases)[N]) {
  for (const LangCase& c : cases) {
    std::string got = compile(u32(c.keys), c.lang);
    EXPECT_EQ(got, c.text) << c.lang << " " << c.keys << ": " << cps(got) << " vs " << cps(c.text);
  }
}
