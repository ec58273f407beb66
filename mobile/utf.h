#pragma once
// Code points of short texts for the mobile code, decoded by text::nextCodePoint: its inputs are
// checked UTF-8 (typed keys, validated dictionary words), and an invalid byte still yields U+FFFD
// rather than running off or being copied, so every text built from them is valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace mobile::utf {

// The code points of a short text, on the stack while they fit: ranking decodes a few dozen
// short words per typed word and should not allocate for each.
class cpBuf {
 public:
  explicit cpBuf(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const char32_t c = text::nextCodePoint(s, i);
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
