#pragma once
// UTF-8 <-> code points. Everything outside the program (standard input, request bodies, files)
// is checked here before an engine or converter sees it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 form of one code point at p, which has room for four bytes, and returns the
// end; a surrogate or a value above U+10FFFF becomes U+FFFD. Inline: the converters write whole
// documents through it.
inline char* writeUtf8(char* p, char32_t cp) {
  if (cp < 0x80) {
    *p++ = char(cp);
    return p;
  }
  if (cp < 0x800) {
    *p++ = char(0xC0 | (cp >> 6));
    *p++ = char(0x80 | (cp & 0x3F));
    return p;
  }
  // A value that is no Unicode scalar never leaves as broken UTF-8; the test sits on the longer
  // forms only, so ASCII and two-byte text pay nothing for it.
  if (cp > 0x10FFFF || cp - 0xD800 < 0x800) cp = kReplacement;
  if (cp < 0x10000) {
    *p++ = char(0xE0 | (cp >> 12));
    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
    *p++ = char(0x80 | (cp & 0x3F));
    return p;
  }
  *p++ = char(0xF0 | (cp >> 18));
  *p++ = char(0x80 | ((cp >> 12) & 0x3F));
  *p++ = char(0x80 | ((cp >> 6) & 0x3F));
  *p++ = char(0x80 | (cp & 0x3F));
  return p;
}

// Appends the UTF-8 form of one code point, as writeUtf8 writes it.
void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(std::u32string_view cps);

// Decodes strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). On failure returns
// false and sets *badOffset to the byte offset of the first byte that cannot start or continue a
// character.
bool decodeUtf8(std::string_view in, std::u32string& out, std::size_t* badOffset = nullptr);
bool validUtf8(std::string_view in, std::size_t* badOffset = nullptr);

// A path as UTF-8 text, on both systems.
std::string pathUtf8(const std::filesystem::path& p);

// Lenient decode for text we produced ourselves; an invalid byte becomes U+FFFD.
std::u32string fromUtf8(std::string_view in);

// The length of the strict UTF-8 sequence at s[i] (i < s.size()) with its value in cp, or 0 when
// no valid character starts there.
inline std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Incremental lenient decode, as fromUtf8 does it: the code point at s[i] (i < s.size()), and i
// moves past it; a byte that starts no valid character gives U+FFFD and i moves past that byte
// alone. Inline, for the loops that walk many short words.
inline char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The three-byte form carries every Indic script; it is read here without the general walk.
  if (c >= 0xE1 && c <= 0xEC && i + 2 < s.size()) {
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
      i += 3;
      return char32_t((c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
    }
  }
  char32_t cp;
  const std::size_t n = sequenceAt(s, i, cp);
  i += n ? n : 1;
  return n ? cp : kReplacement;
}

}  // namespace text
