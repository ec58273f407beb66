#pragma once
// Code-point walking for the mobile code. Its inputs are checked UTF-8 (typed keys, validated
// dictionary words); an invalid byte still yields U+FFFD rather than running off or copying it,
// so every text built from these helpers is valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace mobile::utf {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s[i]; i moves past it (past one byte when the sequence is invalid).
inline char32_t next(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len;
  char32_t cp, min;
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
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

inline void append(std::string& out, char32_t cp) { text::appendUtf8(out, cp); }

// The code points of a short text, on the stack while they fit: ranking decodes a few dozen
// short words per typed word and should not allocate for each.
class cpBuf {
 public:
  explicit cpBuf(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const char32_t c = next(s, i);
      if (n_ < kSmall)
        small_[n_++] = c;
      else {
        if (big_.empty()) big_.assign(small_, n_);
        big_.push_back(c);
        ++n_;
      }
    }
  }
  std::u32string_view view() const {
    return n_ <= kSmall ? std::u32string_view(small_, n_) : std::u32string_view(big_);
  }

 private:
  static constexpr std::size_t kSmall = 48;
  char32_t small_[kSmall];
  std::size_t n_ = 0;
  std::u32string big_;
};

}  // namespace mobile::utf
