#pragma once
// The Devanagari legacy font's code chart and the pieces of the converters that tests look at
// directly. Everything here is built once, on first use, and only read afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace legacy::dev {

// Stand-ins, inside the decoder, for glyphs that the font draws away from the letters they
// become. They lie above U+10FFFF so that no decoded input character can be mistaken for one.
constexpr char32_t iMark = 0x110001;          // short-i sign, drawn before its cluster
constexpr char32_t rephMark = 0x110002;       // reph, drawn after its syllable
constexpr char32_t iAnusvaraMark = 0x110004;  // short-i sign with anusvara

constexpr char32_t kBlock = 0x0900;
constexpr char32_t kVirama = 0x094D, kNukta = 0x093C, kRa = 0x0930;
constexpr char32_t kShortI = 0x093F, kAnusvara = 0x0902, kVisarga = 0x0903;
constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;

namespace detail {
enum : std::uint8_t { kCons = 1, kMark = 2 };
// By offset in the block; the last entry stands for everything outside it.
constexpr std::array<std::uint8_t, 0x81> classes() {
  std::array<std::uint8_t, 0x81> t{};
  for (char32_t c = 0x15; c <= 0x39; ++c) t[c] = kCons;
  for (char32_t c = 0x58; c <= 0x5F; ++c) t[c] = kCons;
  for (char32_t c = 0x79; c <= 0x7F; ++c) t[c] = kCons;
  for (char32_t c = 0x00; c <= 0x03; ++c) t[c] = kMark;
  for (char32_t c = 0x3A; c <= 0x4C; ++c) t[c] = kMark;
  t[0x3D] = 0;  // avagraha is a letter of its own
  for (char32_t c : {0x4E, 0x4F, 0x55, 0x56, 0x57, 0x62, 0x63}) t[c] = kMark;
  return t;
}
inline constexpr std::array<std::uint8_t, 0x81> kClasses = classes();
// A lookup without a branch: text mixes Devanagari with other characters unpredictably.
inline std::uint8_t classOf(char32_t c) {
  const std::uint32_t o = c - kBlock;
  return kClasses[o < 0x80 ? o : 0x80];
}
}  // namespace detail

inline bool isConsonant(char32_t c) { return detail::classOf(c) == detail::kCons; }
inline bool isMark(char32_t c) { return detail::classOf(c) == detail::kMark; }

struct codeEntry {
  char32_t code;        // the legacy character as it appears in text (Windows-1252 for 0x80-0x9F)
  std::u32string text;  // what it decodes to, marker characters included
};

// The charts with the lookups the converters run per character.
struct devCharts {
  std::vector<codeEntry> codes;            // devCodes, ascending by legacy character
  std::map<std::u32string, char32_t> rev;  // devRev
  std::size_t longestKey = 0;              // in code points

  // Decoding: the entry of a legacy character, or nullptr.
  const std::u32string* decode(char32_t c) const {
    if (c < 0x100) return low[c] < 0 ? nullptr : &codes[std::size_t(low[c])].text;
    return decodeHigh(c);
  }
  // Decoding, for the characters below U+0100 that most legacy text is made of: the text
  // inline, so that it is copied without a call.
  struct shortText {
    std::uint8_t len;
    bool reph;   // the text has a rephMark
    bool extra;  // the text has an iAnusvaraMark, which the decoder makes into two characters
    std::array<char32_t, 7> cps;
  };
  std::array<shortText, 0x100> lowText{};
  // Encoding: the legacy character of a one-character text, or 0.
  char32_t revOne(char32_t c) const { return c < revLow.size() ? revLow[c] : revHighOne(c); }
  // Encoding: the legacy character of a text of any length, or 0.
  char32_t revSeq(std::u32string_view s) const;
  // Encoding: the composite of an independent vowel that has no code of its own, or nullptr.
  const char* vowel(char32_t c) const { return c - kBlock < vowels.size() ? vowels[c - kBlock] : nullptr; }

  std::array<std::int16_t, 0x100> low{};
  std::vector<std::pair<char32_t, std::size_t>> high;  // legacy characters above U+00FF
  std::array<char32_t, 0x980> revLow{};
  std::vector<std::pair<char32_t, char32_t>> revHigh;  // one-character keys above U+097F
  // Keys of two or more characters, all inside the Devanagari block, packed one byte each.
  std::vector<std::pair<std::uint64_t, char32_t>> packed;  // open addressing, 0 = empty
  std::array<const char*, 0x80> vowels{};                  // by offset in the block

 private:
  const std::u32string* decodeHigh(char32_t c) const;
  char32_t revHighOne(char32_t c) const;
};
const devCharts& charts();

// The font's code chart in ascending order of the legacy character.
inline const std::vector<codeEntry>& devCodes() { return charts().codes; }
// The reverse chart: Unicode text -> legacy character.
inline const std::map<std::u32string, char32_t>& devRev() { return charts().rev; }

// Legacy codes of one consonant cluster, by greedy longest match against the reverse chart.
std::string clusterCodes(std::u32string_view cluster);
// The glyph of ी, े or ै with a pending reph and/or anusvara folded in ("" for any other sign).
// Clears both flags, used or not.
std::string ldVowelSign(char32_t sign, bool& repha, bool& anusvara);
// The decoder's reph step: every rephMark becomes र and virama in front of its syllable.
void placeRephs(const std::u32string& in, std::u32string& out);

}  // namespace legacy::dev
