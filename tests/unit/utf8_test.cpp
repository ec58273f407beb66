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
