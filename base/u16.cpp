/*
 * Turns UTF-8 into UTF-16, either as an owned buffer or in a fixed field; both go through toUtf16,
 * where invalid bytes become U+FFFD.
 */
#include "base/u16.h"

#include "base/utf8.h"

namespace text {

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (char32_t c : fromUtf8(utf8)) {
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here: its top ten bits give 0xD83D, its low ten 0xDE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::unique_ptr<char16_t[]> u16(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return nullptr;
  std::u16string w = toUtf16(utf8);
  auto out = std::make_unique<char16_t[]>(w.size() + 1);
  w.copy(out.get(), w.size());
  out[w.size()] = 0;
  return out;
}

void copyU16(char16_t* field, std::size_t n, std::string_view utf8) {
  if (n == 0) return;
  std::u16string w = toUtf16(utf8);
  // One unit is kept for the zero: with n = 4, five units are cut to three.
  std::size_t k = w.size() < n ? w.size() : n - 1;
  // Never leave half of a surrogate pair at the cut.
  if (k < w.size() && k > 0 && w[k - 1] >= 0xD800 && w[k - 1] <= 0xDBFF) --k;
  w.copy(field, k);
  field[k] = 0;
}

}  // namespace text
