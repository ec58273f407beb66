// Arbitrary bytes, made valid UTF-8, through both Kannada legacy converters and the guess. Besides
// the raw input, each byte is also read as one code point from the characters the converters act
// on, so Kannada clusters and glyph runs turn up far more often than in random UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "legacy/kannada.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void run(const std::string& in) {
  std::string legacyOut = legacy::ToLegacyKn(in);
  std::string unicodeOut = legacy::FromLegacyKn(in);
  std::string back = legacy::FromLegacyKn(legacyOut);
  check(text::validUtf8(legacyOut) && text::validUtf8(unicodeOut) && text::validUtf8(back));

  // A line feed is a hard boundary in both directions.
  std::size_t nl = in.find('\n');
  if (nl != std::string::npos) {
    std::string a = in.substr(0, nl), b = in.substr(nl + 1);
    check(legacyOut == legacy::ToLegacyKn(a) + "\n" + legacy::ToLegacyKn(b));
    check(unicodeOut == legacy::FromLegacyKn(a) + "\n" + legacy::FromLegacyKn(b));
  }

  // Without glyph codes, Kannada or joiners there is nothing to convert: the text passes as it is.
  std::u32string plain;
  for (char32_t c : text::fromUtf8(in))
    if (!(c >= 0x41 && c <= 0xFF) && !(c >= 0x0C80 && c <= 0x0CFF) && c != 0x200C && c != 0x200D)
      plain.push_back(c);
  std::string plainText = text::toUtf8(plain);
  check(legacy::ToLegacyKn(plainText) == plainText && legacy::FromLegacyKn(plainText) == plainText);

  // The guess fed in two pieces, cut between characters, agrees with the whole text.
  legacy::knGuess whole, parts;
  whole.feed(in);
  std::size_t cut = in.size() / 2;
  while (cut < in.size() && (static_cast<unsigned char>(in[cut]) & 0xC0) == 0x80) ++cut;
  parts.feed(std::string_view(in).substr(0, cut));
  parts.feed(std::string_view(in).substr(cut));
  check(whole.k == parts.k && whole.h == parts.h && whole.a == parts.a);
  check(whole.looksLegacy() == legacy::looksLegacyKn(in));
}

// 256 code points: the Kannada block up to ೧, the ASCII letters, the upper half of Latin-1 (all
// the glyph codes), the two joiners, a line feed and a space.
const std::u32string& alphabet() {
  static const std::u32string a = [] {
    std::u32string s;
    for (char32_t c = 0x0C80; c <= 0x0CE7; ++c) s.push_back(c);
    for (char32_t c = 'A'; c <= 'Z'; ++c) s.push_back(c);
    for (char32_t c = 'a'; c <= 'z'; ++c) s.push_back(c);
    for (char32_t c = 0xA0; c <= 0xFF; ++c) s.push_back(c);
    s += U"\u200C\u200D\n ";
    check(s.size() == 256);
    return s;
  }();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  run(text::validUtf8(raw) ? std::string(raw) : text::toUtf8(text::fromUtf8(raw)));
  std::u32string mapped;
  mapped.reserve(size);
  for (std::size_t i = 0; i < size; ++i) mapped.push_back(alphabet()[data[i]]);
  run(text::toUtf8(mapped));
  return 0;
}
