// Loose forms: typed keys and native-script words are both brought to a rough lower-case Latin
// form in which the usual phone spellings of one word meet.
#include <array>
#include <utility>

#include "base/utf8.h"
#include "mobile/mobile.h"
#include "mobile/utf.h"

namespace mobile {
namespace {

// Rough romanisation by offset in the 128-long Indic block of the letter.
// clang-format off
constexpr std::pair<char32_t, const char*> kConsRoman[] = {
    {0x15, "k"}, {0x16, "k"}, {0x17, "g"}, {0x18, "g"}, {0x19, "n"},
    {0x1A, "c"}, {0x1B, "c"}, {0x1C, "j"}, {0x1D, "j"}, {0x1E, "n"},
    {0x1F, "t"}, {0x20, "t"}, {0x21, "d"}, {0x22, "d"}, {0x23, "n"},
    {0x24, "t"}, {0x25, "t"}, {0x26, "d"}, {0x27, "d"}, {0x28, "n"}, {0x29, "n"},
    {0x2A, "p"}, {0x2B, "p"}, {0x2C, "b"}, {0x2D, "b"}, {0x2E, "m"},
    {0x2F, "y"}, {0x30, "r"}, {0x31, "r"}, {0x32, "l"}, {0x33, "l"}, {0x34, "l"}, {0x35, "v"},
    {0x36, "s"}, {0x37, "s"}, {0x38, "s"}, {0x39, "h"},
    {0x58, "k"}, {0x59, "k"}, {0x5A, "g"}, {0x5B, "j"}, {0x5C, "d"}, {0x5D, "d"}, {0x5E, "p"},
    {0x5F, "y"},
};
// clang-format on
// clang-format off
constexpr std::pair<char32_t, const char*> kVowelRoman[] = {
    {0x05, "a"}, {0x06, "a"}, {0x07, "i"}, {0x08, "i"}, {0x09, "u"}, {0x0A, "u"},
    {0x0B, "ru"}, {0x0C, "lu"}, {0x0D, "e"}, {0x0E, "e"}, {0x0F, "e"}, {0x10, "ai"},
    {0x11, "o"}, {0x12, "o"}, {0x13, "o"}, {0x14, "au"},
};
// clang-format on
// clang-format off
constexpr std::pair<char32_t, const char*> kSignRoman[] = {
    {0x3E, "a"}, {0x3F, "i"}, {0x40, "i"}, {0x41, "u"}, {0x42, "u"}, {0x43, "ru"},
    {0x44, "ru"}, {0x45, "e"}, {0x46, "e"}, {0x47, "e"}, {0x48, "ai"}, {0x49, "o"},
    {0x4A, "o"}, {0x4B, "o"}, {0x4C, "au"}, {0x57, "au"},
};
// clang-format on
// Malayalam chillus, by code point.
// clang-format off
constexpr std::pair<char32_t, const char*> kChilluRoman[] = {
    {0x0D7A, "n"}, {0x0D7B, "n"}, {0x0D7C, "r"}, {0x0D7D, "l"}, {0x0D7E, "l"}, {0x0D7F, "k"},
};
// clang-format on

using offsetTable = std::array<const char*, 128>;
template <std::size_t N>
constexpr offsetTable byOffset(const std::pair<char32_t, const char*> (&rows)[N], char32_t base = 0) {
  offsetTable t{};
  for (const auto& [cp, letters] : rows) t[cp - base] = letters;
  return t;
}
constexpr offsetTable consRoman = byOffset(kConsRoman);
constexpr offsetTable vowelRoman = byOffset(kVowelRoman);
constexpr offsetTable signRoman = byOffset(kSignRoman);
constexpr offsetTable chilluRoman = byOffset(kChilluRoman, 0x0D00);

constexpr char32_t kIndicFirst = 0x0900, kIndicLast = 0x0D7F;
constexpr char32_t kPaTippi = 0x0A70;
constexpr char32_t kCandrabindu = 0x01, kAnusvara = 0x02, kVisarga = 0x03, kNukta = 0x3C, kVirama = 0x4D;

// Applied at each position in this order; the first that matches wins.
// clang-format off
constexpr std::pair<std::string_view, std::string_view> kLoosePairs[] = {
    {"zh", "l"}, {"sh", "s"}, {"ch", "c"}, {"th", "t"}, {"dh", "d"}, {"kh", "k"}, {"gh", "g"},
    {"jh", "j"}, {"ph", "p"}, {"bh", "b"}, {"f", "p"},   {"z", "j"},  {"q", "k"},  {"w", "v"},
    {"x", "ks"}, {"ee", "i"}, {"oo", "u"}, {"aa", "a"}, {"ii", "i"}, {"uu", "u"}, {"ae", "e"},
};
// clang-format on

bool isStop(char32_t c) {
  switch (c) {
    case 'k':
    case 'g':
    case 'c':
    case 'j':
    case 't':
    case 'd':
    case 'p':
    case 'b': return true;
    default: return false;
  }
}

std::size_t cpCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string romanRough(std::string_view word, bool north) {
  const utf::cpBuf buf(word);
  const std::u32string_view cps = buf.view();
  std::string out;
  out.reserve(cps.size() * 2);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (c < kIndicFirst || c > kIndicLast) {
      text::appendUtf8(out, c);
      continue;
    }
    const char32_t block = c & ~char32_t(0x7F), d = c - block;
    if (const char* letters = consRoman[d]) {
      out += letters;
      std::size_t i = k + 1;
      if (i < cps.size() && cps[i] == block + kNukta) ++i;
      const bool sameBlock = i < cps.size() && (cps[i] & ~char32_t(0x7F)) == block;
      if (sameBlock && (cps[i] - block == kVirama || signRoman[cps[i] - block])) continue;
      // The northern languages do not pronounce the inherent vowel at the end of a word.
      if (north && !sameBlock) continue;
      out += 'a';
    } else if (const char* v = vowelRoman[d]) {
      out += v;
    } else if (const char* s = signRoman[d]) {
      out += s;
    } else if (d == kCandrabindu) {
      out += 'n';
    } else if (d == kAnusvara || c == kPaTippi) {
      // Gurmukhi writes the same nasal with the tippi over short vowels (ਪੰਜਾਬੀ); without it
      // "punjabi" could never reach the word.
      out += north ? 'n' : 'm';
    } else if (d == kVisarga) {
      out += 'h';
    } else if (c >= 0x0D7A && chilluRoman[d]) {
      out += chilluRoman[d];
    }
  }
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return out;
}

std::string collapse(std::string_view text) {
  const std::string low = lowerAscii(text);
  std::string out;
  out.reserve(low.size());
  char32_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < low.size();) {
    char32_t c = text::nextCodePoint(low, i);
    if (c == 'm' && i < low.size() && isStop(char32_t(static_cast<unsigned char>(low[i])))) c = 'n';
    if (any && c == last) continue;
    text::appendUtf8(out, c);
    last = c;
    any = true;
  }
  return out;
}

std::string looseNorm(std::string_view text) {
  std::string t = collapse(text);
  if (cpCount(t) > 2 && t.starts_with("ye")) t.erase(0, 1);
  while (t.size() > 1 && t.back() == 'a' && cpCount(t) > 1) t.pop_back();
  return t;
}

std::string skeleton(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u') out.push_back(c);
  return out;
}

std::string looseReplacer(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kLoosePairs) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

std::string looseOfKeys(std::string_view keys) { return looseNorm(looseReplacer(lowerAscii(keys))); }

std::string looseOfWordIn(std::string_view word, bool north) { return looseNorm(romanRough(word, north)); }

std::string looseFullOfWord(std::string_view word, bool north) { return collapse(romanRough(word, north)); }

}  // namespace mobile
