// The pure text rules of the translators: which answers count, and how MyMemory's pieces are cut.
#include <algorithm>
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

// The bytes of the white space that s starts with (front) or ends with.
std::size_t spaceBytes(std::string_view s, bool front) {
  const std::u32string cps = text::fromUtf8(s);
  const std::u32string_view all(cps);
  std::size_t n = 0;
  if (front) {
    while (n < all.size() && isSpace(all[n])) ++n;
    return std::min(s.size(), text::toUtf8(all.substr(0, n)).size());
  }
  while (n < all.size() && isSpace(all[all.size() - 1 - n])) ++n;
  return std::min(s.size(), text::toUtf8(all.substr(all.size() - n)).size());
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

std::string joinChunks(const std::vector<std::string>& sources, const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    const bool cutBefore = i > 0 && i - 1 < sources.size() && i < sources.size();
    const bool cutAfter = i + 1 < pieces.size() && i + 1 < sources.size();
    if (cutBefore) piece.remove_prefix(spaceBytes(piece, true));
    if (cutAfter) piece.remove_suffix(spaceBytes(piece, false));
    out += piece;
    if (cutAfter) {
      std::string_view end = sources[i], start = sources[i + 1];
      out += end.substr(end.size() - spaceBytes(end, false));
      out += start.substr(0, spaceBytes(start, true));
    }
  }
  return out;
}

}  // namespace translate
