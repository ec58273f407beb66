// The Tamil phonetic engine: one letter per voiced/voiceless pair, position rules for
// t/d and n, and the pulli on every dead consonant.
#include <array>
#include <cstdint>

#include "base/utf8.h"
#include "engines/engines.h"

namespace engines {
namespace {

constexpr char32_t kPulli = 0x0BCD;

struct taVowel {
  std::string_view k;
  std::u32string_view letter, sign;  // sign "" for a: the consonant keeps its inherent vowel
};
// clang-format off
constexpr taVowel kVowels[] = {
    {"aa", U"ஆ", U"ா"}, {"ii", U"ஈ", U"ீ"}, {"ee", U"ஈ", U"ீ"}, {"uu", U"ஊ", U"ூ"},
    {"oo", U"ஊ", U"ூ"}, {"ai", U"ஐ", U"ை"}, {"au", U"ஔ", U"ௌ"}, {"A", U"ஆ", U"ா"},
    {"I", U"ஈ", U"ீ"},  {"U", U"ஊ", U"ூ"},  {"E", U"ஏ", U"ே"},  {"O", U"ஓ", U"ோ"},
    {"a", U"அ", U""},   {"i", U"இ", U"ி"},  {"u", U"உ", U"ு"},  {"e", U"எ", U"ெ"},
    {"o", U"ஒ", U"ொ"},
};
// clang-format on
static_assert(std::size(kVowels) == 17);

struct taCons {
  std::string_view k;
  std::u32string_view text;  // "" for n, whose letter depends on its position
};
// clang-format off
constexpr taCons kConsonants[] = {
    {"ksh", U"க்ஷ"}, {"sri", U"ஸ்ரீ"}, {"ng", U"ங"}, {"nj", U"ஞ"}, {"ch", U"ச"}, {"sh", U"ஷ"},
    {"zh", U"ழ"},   {"th", U"த"},    {"dh", U"த"}, {"Th", U"ட"}, {"Dh", U"ட"}, {"k", U"க"},
    {"g", U"க"},    {"c", U"ச"},     {"s", U"ச"},  {"S", U"ஸ"},  {"j", U"ஜ"},  {"t", U"ட"},
    {"T", U"ட"},    {"d", U"ட"},     {"D", U"ட"},  {"N", U"ண"},  {"n^", U"ன"}, {"n~", U"ந"},
    {"n", U""},     {"p", U"ப"},     {"b", U"ப"},  {"f", U"ஃப"}, {"m", U"ம"},  {"y", U"ய"},
    {"r", U"ர"},    {"R", U"ற"},     {"l", U"ல"},  {"L", U"ள"},  {"v", U"வ"},  {"w", U"வ"},
    {"h", U"ஹ"},    {"x", U"க்ஸ"},   {"q", U"ஃ"},
};
// clang-format on
static_assert(std::size(kConsonants) == 39);

constexpr std::u32string_view kTaTa = U"த", kTaNaDental = U"ந", kTaNaAlveolar = U"ன";
// Written as they are, with no pulli after them.
constexpr std::u32string_view kTaAytham = U"ஃ", kTaSri = U"ஸ்ரீ";

constexpr bool keyAt(std::u32string_view rest, std::string_view k) {
  if (k.size() > rest.size()) return false;
  for (std::size_t i = 0; i < k.size(); ++i)
    if (rest[i] != char32_t(static_cast<unsigned char>(k[i]))) return false;
  return true;
}

// Per ASCII first character, the list entries whose key starts with it, in list order, so that
// the first hit is the one a scan of the whole list would find.
template <class E, std::size_t N>
struct firstIndex {
  std::array<std::array<std::uint8_t, N>, 128> at{};
  std::array<std::uint8_t, 128> count{};

  constexpr explicit firstIndex(const E (&list)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      auto c = static_cast<unsigned char>(list[i].k[0]);
      at[c][count[c]++] = std::uint8_t(i);
    }
  }

  constexpr const E* match(const E (&list)[N], std::u32string_view rest) const {
    const char32_t c = rest[0];
    if (c >= 128) return nullptr;
    for (std::size_t j = 0; j < count[c]; ++j)
      if (keyAt(rest, list[at[c][j]].k)) return &list[at[c][j]];
    return nullptr;
  }
};

constexpr firstIndex<taVowel, std::size(kVowels)> kVowelIndex(kVowels);
constexpr firstIndex<taCons, std::size(kConsonants)> kConsIndex(kConsonants);

bool startsWord(char32_t c) { return c == U' ' || c == U'\n' || c == U'\t'; }

}  // namespace

std::string compileTamil(std::u32string_view keys) {
  std::u32string out;
  out.reserve(keys.size() * 2 + 1);
  bool afterCons = false, wordStart = true;
  for (std::size_t i = 0; i < keys.size();) {
    const std::u32string_view rest = keys.substr(i);
    if (rest[0] == U'\\' && rest.size() > 1) {
      out.push_back(rest[1]);
      i += 2;
      afterCons = wordStart = false;
      continue;
    }
    if (const taVowel* v = kVowelIndex.match(kVowels, rest)) {
      if (afterCons) {
        out.pop_back();  // the pulli
        out += v->sign;
      } else {
        out += v->letter;
      }
      i += v->k.size();
      afterCons = wordStart = false;
      continue;
    }
    if (const taCons* k = kConsIndex.match(kConsonants, rest)) {
      std::u32string_view letter = k->text;
      if ((k->k == "t" || k->k == "d") && wordStart) letter = kTaTa;
      if (k->k == "n") {
        const std::u32string_view next = rest.substr(1, 2);
        const bool dental = wordStart || next == U"th" || next == U"dh";
        letter = dental ? kTaNaDental : kTaNaAlveolar;
      }
      out += letter;
      if (letter == kTaAytham || letter == kTaSri) {
        afterCons = false;
      } else {
        out.push_back(kPulli);
        afterCons = true;
      }
      i += k->k.size();
      wordStart = false;
      continue;
    }
    out.push_back(rest[0]);
    afterCons = false;
    wordStart = startsWord(rest[0]);
    ++i;
  }
  return text::toUtf8(out);
}

}  // namespace engines
