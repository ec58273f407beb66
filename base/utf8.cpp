/*
 * Converts between UTF-8 and code points on top of the header's inline routines: the strict
 * functions stop at the first invalid sequence, while fromUtf8 puts U+FFFD in its place and goes
 * on.
 */
#include "base/utf8.h"

namespace text {

void appendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, std::size_t(writeUtf8(buf, cp) - buf));
}

std::string toUtf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size() * 3);
  for (char32_t c : cps) appendUtf8(out, c);
  return out;
}

bool decodeUtf8(std::string_view in, std::u32string& out, std::size_t* badOffset) {
  // Earlier content is dropped even when decoding fails; out then holds the characters that came
  // before the bad one.
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t n = sequenceAt(in, i, cp);
    if (n == 0) {
      if (badOffset) *badOffset = i;
      return false;
    }
    out.push_back(cp);
    i += n;
  }
  return true;
}

bool validUtf8(std::string_view in, std::size_t* badOffset) {
  for (std::size_t i = 0; i < in.size();) {
    // Fast path over ASCII runs.
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t n = sequenceAt(in, i, cp);
    if (n == 0) {
      if (badOffset) *badOffset = i;
      return false;
    }
    i += n;
  }
  return true;
}

std::u32string fromUtf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  // nextCodePoint moves i by at least one byte, so the loop ends even on invalid input.
  for (std::size_t i = 0; i < in.size();) out.push_back(nextCodePoint(in, i));
  return out;
}

std::string pathUtf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace text
