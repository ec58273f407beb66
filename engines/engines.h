#pragma once
// The script engines: pure functions from the typed Latin characters of one word (code points)
// to its text (UTF-8). Tables are immutable after start-up, so every function here may be called
// from any thread without a lock.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace engines {

// One classic layout, as layouts.json spells it, plus an ASCII index built at load time.
struct table {
  std::map<std::string, std::string> cons;
  std::map<std::string, std::array<std::string, 2>> vow;
  std::map<std::string, std::string> variants;
  std::string nukta, vir, ra, danda, anusvara, visarga;
  char32_t zero = 0, cStart = 0, cEnd = 0, vStart = 0, vEnd = 0;

  // Derived: per ASCII key the consonant, or the vowel's letter and sign (0 = none).
  std::array<char32_t, 128> consKey{};
  std::array<char32_t, 128> vowLetter{};
  std::array<char32_t, 128> vowSign{};
  bool isVowelKey[128] = {};
  std::map<char32_t, char32_t> variantOf;
  char32_t virCp = 0, raCp = 0, nuktaCp = 0, dandaCp = 0, anusvaraCp = 0, visargaCp = 0;
  char32_t letterA = 0, letterAA = 0;  // independent letters of "a" and "A"

  // How many trailing code points of out form its last consonant cluster with its vowel sign.
  std::size_t clusterSuffix(std::u32string_view out) const;
};

using layoutMap = std::map<std::string, table, std::less<>>;

// Parses a layouts document; on failure returns false with the parser's message in err.
bool parseLayouts(std::string_view json, layoutMap& out, std::string& err);
// Parses the embedded layouts.json once; returns "" or the parse error. Start-up calls it first.
const std::string& initLayouts();
const layoutMap& layouts();

std::string compileTable(std::u32string_view keys, std::string_view lang);
std::string compilePhonetic(std::u32string_view keys, std::string_view lang);
std::string compileTamil(std::u32string_view keys);
std::string compileOther(std::u32string_view keys, std::string_view lang);

// The one entry: picks the engine by language and engine ("classic", "phonetic" or "mobile", as
// the engine setting names them; anything but "classic" types phonetically where a language has
// both). The caller reads the setting once and passes it.
std::string compile(std::u32string_view keys, std::string_view lang, std::string_view engine);

}  // namespace engines
