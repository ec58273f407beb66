#pragma once
// The phonetic engine's data: one set of lists in block offsets for ten Indic scripts,
// plus the few per-language rules. compilePhonetic itself is declared in engines/engines.h.
#include <string>
#include <string_view>
#include <vector>

namespace engines {

// A vowel key: offsets from the script's block start; mat 0 is the inherent vowel (no sign).
struct phV {
  std::string_view k;
  char32_t ind;
  char32_t mat;
};

// A consonant key: its offsets in order; 0x4D stands for the script's virama.
struct phCons {
  std::string_view k;
  std::vector<char32_t> off;
};

// The 21 base vowels; south gives the short e and o of te, ml and kn.
std::vector<phV> phVowels(bool south);
// The vowel list that compilePhonetic uses for lang (Kannada's Y and V in front, north without R);
// empty for a language without a phoneticBase.
std::vector<phV> phVowelsFor(std::string_view lang);

// The 48 base consonants, and the per-language lists derived from them once at start-up
// (empty for a language without a phoneticBase).
const std::vector<phCons>& phConsonants();
const std::vector<phCons>& phConsonantsFor(std::string_view lang);

// Start of lang's Unicode block, or 0 when the phonetic engine does not serve lang.
char32_t phoneticBase(std::string_view lang);
// hi, mr, ne, bn, pa, or: long e and o, and "R" is a consonant.
bool northLang(std::string_view lang);

// Replaces a letter the script lacks by the one its writers use (and Bengali "L" by ল).
char32_t scriptFix(std::string_view lang, char32_t cp);

// Malayalam consonant -> its chillu letter, or 0.
char32_t mlChillu(char32_t cons);
// Closes a Malayalam word that ends in a consonant: chillu, final anusvara for മ, else virama.
std::u32string mlEnd(std::u32string out);
// ര + virama before a consonant (other than യ) becomes the chillu ർ.
std::u32string mlRChillu(std::u32string out);

}  // namespace engines
