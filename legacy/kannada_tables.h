#pragma once
// The tables that the Kannada legacy encoder and decoder share, and the decoder's syllable record.
// Built once, on first use, from kn-legacy-glyphs.json and the fixed lists in kannada_tables.cpp;
// read-only afterwards, so any number of threads may convert at the same time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace legacy::kn {

inline constexpr char32_t kBlock = 0x0C80;  // start of the Kannada block
inline constexpr char32_t kVirama = 0x0CCD;
inline constexpr char32_t kAnusvara = 0x0C82;
inline constexpr char32_t kVisarga = 0x0C83;
inline constexpr char32_t kRa = 0x0CB0;
inline constexpr char32_t kRra = 0x0CB1;   // drawn with the glyphs of ರ
inline constexpr char32_t kLlla = 0x0CDE;  // drawn with the glyphs of ಳ
inline constexpr char32_t kLla = 0x0CB3;
inline constexpr char32_t kZwnj = 0x200C;
inline constexpr char32_t kZwj = 0x200D;

inline constexpr std::size_t kRows = 16;
using glyphRow = std::array<std::string, kRows>;  // UTF-8 glyph strings in sign order

// The sign of each glyph row, 0 for row 1 (the inherent a).
extern const std::array<char32_t, kRows> knSigns;
// The consonants of the glyph table in their fixed order; all but ಙ and ಞ come from the document.
extern const std::array<char32_t, 34> kKnConsonants;

// What the repha glyph stands for in knOttuBack.
inline constexpr char32_t kRephaOttu = 0xFFFFFFFF;

struct lkTok {
  std::string code;  // legacy glyph string
  std::string cons;  // consonant letter, empty for an independent vowel
  std::string sign;  // the row's sign (maybe empty), or the independent vowel letter
};

struct knTables {
  std::vector<std::pair<char32_t, glyphRow>> knGlyphs;     // 34 rows, in kKnConsonants order
  std::vector<std::pair<char32_t, std::string>> knVowels;  // 13 independent vowels
  std::vector<std::pair<char32_t, char32_t>> knOttu;       // consonant -> subjoined glyph
  std::array<char32_t, 256> knOttuBack{};                  // by legacy code: consonant, REPHA or 0
  std::vector<lkTok> lkToks;                               // longest code first
  std::string error;  // why the glyph document was refused; empty if read

  // Lookups derived from the lists above, by offset into the Kannada block.
  std::array<std::int8_t, 128> glyphIndex{};  // index into knGlyphs, -1 for none
  std::array<std::int8_t, 128> signRow{};     // row of a sign, -1 when it has no row
  std::array<std::int8_t, 128> vowelIndex{};  // index into knVowels, -1 for none
  std::array<std::string, 128> ottuGlyph{};   // UTF-8 subjoined glyph, empty for none
  // lkToks[i] as code points: the code, and the consonant and sign or vowel (0 for none).
  std::vector<std::u32string> tokenCodes;
  std::vector<std::pair<char32_t, char32_t>> tokenLetters;
  // The token codes as a trie, so the longest match costs one step per code point.
  struct trieNode {
    std::int16_t token = -1;             // the token whose code ends here
    std::uint32_t first = 0, count = 0;  // its children in trieEdges
  };
  std::array<std::int16_t, 256> trieRoot{};  // node of a one-code prefix, -1 for none
  std::vector<trieNode> trieNodes;
  std::vector<std::pair<char32_t, std::uint32_t>> trieEdges;  // (code, node)

  const glyphRow* rowOf(char32_t consonant) const;
  // The index of the token with the longest code that s starts with, or -1: the first match in
  // list order, as no two tokens share a code.
  int longestToken(std::u32string_view s) const {
    if (s.empty() || s[0] >= 256 || trieRoot[s[0]] < 0) return -1;
    std::size_t at = std::size_t(trieRoot[s[0]]);
    int best = trieNodes[at].token;
    for (std::size_t q = 1; q < s.size(); ++q) {
      const auto* e = trieEdges.data() + trieNodes[at].first;
      const auto* end = e + trieNodes[at].count;
      while (e != end && e->first != s[q]) ++e;
      if (e == end) break;
      at = e->second;
      if (trieNodes[at].token >= 0) best = trieNodes[at].token;
    }
    return best;
  }
};

// The tables, built on the first call. An unreadable glyph document leaves only the ಙ and ಞ
// rows, so consonants then pass the encoder unchanged instead of turning into wrong glyphs.
const knTables& tables();
// Builds the tables now (program start-up); returns the reason the glyph document was refused,
// or an empty string.
const std::string& initLegacyKn();

// Reads a glyph document: one object, the 32 consonants as keys, 16 glyph strings each.
bool parseKnGlyphs(std::string_view json, std::vector<std::pair<char32_t, glyphRow>>& rows, std::string& err);

// One decoded syllable, each letter or sign one code point (0 for none). A vowel syllable (vowel
// set) uses only vowel and tail.
struct syl {
  bool repha = false;
  char32_t cons = 0;
  std::vector<char32_t> ottus;  // subjoined consonants in order
  char32_t sign = 0;            // dependent vowel sign, virama or none
  char32_t tail = 0;            // ಂ, ಃ or none
  char32_t vowel = 0;

  std::string String() const;
  void appendTo(std::string& out) const;
  void clear();
};

}  // namespace legacy::kn
