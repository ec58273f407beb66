// The pure text rules of the translators: which answers count, and how MyMemory's pieces are cut.
#include <array>
#include <string>

#include "base/utf8.h"
#include "translate/text.h"
#include "translate/translate.h"

namespace translate {
namespace {

// The services' notices that come back in place of a translation, in upper case.
// clang-format off
constexpr std::array<std::string_view, 7> kRejections = {
    "MYMEMORY WARNING",           "YOU USED ALL",          "QUERY LENGTH LIMIT",
    "INVALID LANGUAGE PAIR",      "'AUTODETECT' IS AN INVALID", "PLEASE SELECT TWO DISTINCT",
    "MAX NUMBER OF FREE",
};
// clang-format on

bool isSpace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool breakAt(char32_t c) { return c == '\n' || c == ' ' || c == '.' || c == 0x0964; }

}  // namespace

std::string_view trimSpace(std::string_view s) {
  // Work on code points so that a non-breaking space at either end is trimmed too.
  std::u32string cps = text::fromUtf8(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && isSpace(cps[b])) ++b;
  while (e > b && isSpace(cps[e - 1])) --e;
  if (b == e) return {};
  // Map the code point range back to bytes: count the bytes of the trimmed ends.
  std::size_t lead = text::toUtf8(std::u32string_view(cps).substr(0, b)).size();
  std::size_t tail = text::toUtf8(std::u32string_view(cps).substr(e)).size();
  return s.substr(lead, s.size() - lead - tail);
}

bool goodResult(std::string_view s) {
  std::string_view t = trimSpace(s);
  if (t.empty()) return false;
  std::string upper(t);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (std::string_view phrase : kRejections)
    if (upper.find(phrase) != std::string::npos) return false;
  return true;
}

std::vector<std::string> chunkText(std::string_view textIn, int n) {
  if (n < 1) n = 1;  // a piece must make progress
  const std::size_t limit = std::size_t(n);
  std::u32string rest = text::fromUtf8(textIn);
  std::vector<std::string> chunks;
  std::size_t at = 0;
  while (rest.size() - at > limit) {
    std::size_t take = limit;
    for (std::size_t i = limit; i >= limit / 2 + 1; --i) {
      if (breakAt(rest[at + i])) {
        take = i + 1;
        break;
      }
    }
    chunks.push_back(text::toUtf8(std::u32string_view(rest).substr(at, take)));
    at += take;
  }
  if (at < rest.size()) chunks.push_back(text::toUtf8(std::u32string_view(rest).substr(at)));
  return chunks;
}

}  // namespace translate
