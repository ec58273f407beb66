#include <gtest/gtest.h>

#include "base/utf8.h"

TEST(Utf8, StrictDecodeNamesTheFirstBadByte) {
  // clang-format off
  struct Case { std::string in; bool ok; std::size_t bad; } cases[] = {
      {"ka", true, 0},
      {"ಕನ್ನಡ", true, 0},
      {"\xF0\x9F\x98\x80", true, 0},        // four-byte form
      {"a\xFF", false, 1},                  // never a UTF-8 byte
      {"ab\xC0\xAF", false, 2},             // overlong "/"
      {"\xE0\x80\xAF", false, 0},           // overlong, three bytes
      {"x\xED\xA0\x80", false, 1},          // an encoded surrogate
      {"\xF4\x90\x80\x80", false, 0},       // above U+10FFFF
      {"ಕ\xE0\xB2", false, 3},              // cut short at the end
      {"\xE0\xB2" "a", false, 0},           // continuation missing
      {"\x80", false, 0},                   // lone continuation byte
      {std::string("a\0b", 3), true, 0},    // NUL is a character like any other
  };
  // clang-format on
  for (const Case& c : cases) {
    std::size_t bad = 99;
    std::u32string out;
    EXPECT_EQ(text::validUtf8(c.in, &bad), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_EQ(bad, c.bad) << c.in;
    }
    bad = 99;
    EXPECT_EQ(text::decodeUtf8(c.in, out, &bad), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_EQ(bad, c.bad) << c.in;
    }
  }
}

TEST(Utf8, EncodeRoundTripsAndNeverEmitsBrokenBytes) {
  std::u32string all = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0x0C95};
  std::u32string back;
  ASSERT_TRUE(text::decodeUtf8(text::toUtf8(all), back));
  EXPECT_EQ(back, all);
  // Values that are no scalar values come out as U+FFFD.
  EXPECT_EQ(text::toUtf8(std::u32string{0xD800, 0x110000, U'a'}), "\uFFFD\uFFFDa");
  // The lenient decoder replaces each bad byte and goes on.
  EXPECT_EQ(text::fromUtf8("a\xFF"
                           "b"),
            U"a\uFFFDb");
}

TEST(Utf8, LenientDecodeReplacesEachBadByteAndStepsPastIt) {
  // clang-format off
  struct Case { std::string in; std::u32string want; } cases[] = {
      {"a\xFF" "b", U"a\uFFFDb"},
      {"\xF0\x9F\x98\x80x", U"\U0001F600x"},
      {"\xE0\xB2", U"\uFFFD\uFFFD"},              // cut short: each byte on its own
      {"\xE0\xB2" "a", U"\uFFFD\uFFFDa"},         // the letter after a broken sequence survives
      {"\xC0\xAF", U"\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(text::fromUtf8(c.in), c.want) << c.in;
    // The incremental walk gives the same code points and ends exactly at the end.
    std::u32string walked;
    std::size_t i = 0;
    while (i < c.in.size()) walked.push_back(text::nextCodePoint(c.in, i));
    EXPECT_EQ(walked, c.want) << c.in;
    EXPECT_EQ(i, c.in.size()) << c.in;
  }
}
