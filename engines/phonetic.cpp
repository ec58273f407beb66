// The phonetic engine: everyday romanisation to ten Indic scripts, written once in
// block offsets. The lists below are the engine's data; compilePhonetic only walks them.
#include "engines/phonetic.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/utf8.h"
#include "engines/engines.h"

namespace engines {
namespace {

constexpr char32_t kVirama = 0x4D, kNukta = 0x3C, kCandrabindu = 0x01, kAnusvara = 0x02, kVisarga = 0x03;
constexpr char32_t kDanda = 0x0964;
constexpr char32_t kPaAddak = 0x0A71, kPaTippi = 0x0A70;
constexpr char32_t kMlVirama = 0x0D4D, kMlMa = 0x0D2E, kMlAnusvara = 0x0D02, kMlRa = 0x0D30, kMlYa = 0x0D2F,
                   kMlChilluRr = 0x0D7C;

// clang-format off
constexpr struct { std::string_view lang; char32_t base; } kPhoneticBase[] = {
    {"hi", 0x0900}, {"mr", 0x0900}, {"ne", 0x0900}, {"bn", 0x0980}, {"pa", 0x0A00},
    {"gu", 0x0A80}, {"or", 0x0B00}, {"te", 0x0C00}, {"kn", 0x0C80}, {"ml", 0x0D00},
};
// clang-format on

// Languages are listed as one space-separated text per rule.
bool inLangs(std::string_view langs, std::string_view lang) {
  while (!langs.empty()) {
    std::size_t sp = langs.find(' ');
    if (langs.substr(0, sp) == lang) return true;
    if (sp == std::string_view::npos) break;
    langs.remove_prefix(sp + 1);
  }
  return false;
}

constexpr std::string_view kNorthLangs = "hi mr ne bn pa or";
constexpr std::string_view kSouthLangs = "te ml kn";  // short e and o; gu is neither north nor south

// scriptFix, in offsets: (languages, offset the script lacks, offset its writers use instead).
// clang-format off
constexpr struct { std::string_view langs; char32_t from, to; } kScriptFix[] = {
    {"bn", 0x35, 0x2C},           // va is written ব
    {"or", 0x35, 0x71},           // ୱ
    {"pa", 0x33, 0x32},           // ਲ਼ -> ਲ
    {"pa", 0x37, 0x36},           // ssa -> ਸ਼
    {"bn gu pa or", 0x31, 0x30},  // ra for the missing rra
    {"bn", 0x33, 0x32},           // our choice: Bengali has no ḷa (U+09B3), so "L" gives ল as in the bn layout
};
// clang-format on

// How each language's consonant list derives from the base list.
struct consRule {
  std::string_view langs;
  std::vector<phCons> front;           // put before the base list
  std::vector<std::string_view> drop;  // base keys left out
  std::vector<phCons> change;          // base keys with other offsets
};
const std::vector<consRule>& consRules() {
  // clang-format off
  static const std::vector<consRule> rules = {
      {"hi mr ne bn pa or", {{"Rh", {0x22, kNukta}}, {"R", {0x21, kNukta}}}, {}, {}},
      {"kn",
       {{"K", {0x16}}, {"G", {0x18}}, {"C", {0x1B}}, {"J", {0x1D}}, {"P", {0x2B}}, {"B", {0x2D}}},
       {"ng", "nj", "ny"},
       {}},
      {"ml", {{"thh", {0x25}}}, {}, {{"th", {0x24}}}},
      {"te", {}, {"ng", "nj", "ny"}, {}},
      {"gu", {}, {}, {}},
  };
  // clang-format on
  return rules;
}

// hi, mr, ne write f, z and q with the nukta (फ़ ज़ क़).
constexpr std::string_view kNuktaLangs = "hi mr ne";
constexpr std::string_view kNuktaKeys[] = {"f", "z", "q"};

// Our choice: Gurmukhi has no vocalic r, so Ru, RR and RRu are spelled ri and rii (ਰਿ, ਰੀ), with
// pairin ra after a consonant (ਕ੍ਰਿ), instead of offsets unassigned in the block.
// clang-format off
constexpr struct { std::string_view k; std::u32string_view letter, sign; } kPaVocalicR[] = {
    {"RRu", U"\u0A30\u0A40", U"\u0A4D\u0A30\u0A40"},
    {"RR", U"\u0A30\u0A40", U"\u0A4D\u0A30\u0A40"},
    {"Ru", U"\u0A30\u0A3F", U"\u0A4D\u0A30\u0A3F"},
};
// clang-format on

// clang-format off
constexpr struct { char32_t cons, chillu; } kMlChillu[] = {
    {0x0D23, 0x0D7A}, {0x0D28, 0x0D7B}, {0x0D30, 0x0D7C}, {0x0D32, 0x0D7D}, {0x0D33, 0x0D7E},
};
// clang-format on

// A list entry compiled for one script: its output as code points, ready to append.
struct vowelKey {
  std::string_view k;
  std::u32string letter, sign;  // sign "" for the inherent vowel
};
struct consKey {
  std::string_view k;
  std::u32string text;
  bool single;      // one offset: a Punjabi double consonant takes the addak
  bool beforeStop;  // first offset a non-nasal stop: a kn/te na or ma before it becomes anusvara
};

bool keyAt(std::u32string_view rest, std::string_view k) {
  if (k.size() > rest.size()) return false;
  for (std::size_t i = 0; i < k.size(); ++i)
    if (rest[i] != char32_t(static_cast<unsigned char>(k[i]))) return false;
  return true;
}

// The entries of a list grouped by the first character of their key, list order kept within a
// group: the first match is the one a scan of the whole list in order would find.
template <class E>
struct byFirst {
  std::vector<E> e;
  std::array<std::uint16_t, 129> start{};  // entries keyed by c are e[start[c], start[c + 1])

  explicit byFirst(std::vector<E> list) : e(std::move(list)) {
    std::stable_sort(e.begin(), e.end(), [](const E& a, const E& b) {
      return static_cast<unsigned char>(a.k[0]) < static_cast<unsigned char>(b.k[0]);
    });
    std::size_t i = 0;
    for (std::size_t c = 0; c < 128; ++c) {
      start[c] = std::uint16_t(i);
      while (i < e.size() && static_cast<unsigned char>(e[i].k[0]) == c) ++i;
    }
    start[128] = std::uint16_t(i);
  }

  const E* match(std::u32string_view rest) const {
    const char32_t c = rest[0];
    if (c >= 128) return nullptr;
    for (std::size_t i = start[c]; i < start[c + 1]; ++i)
      if (keyAt(rest, e[i].k)) return &e[i];
    return nullptr;
  }
};

struct scriptRules {
  std::string_view lang;
  char32_t base;
  bool closeWithVirama;  // te, kn: an open consonant at a non-letter or the end takes a virama
  bool malayalam, punjabi;
  byFirst<vowelKey> vowels;
  byFirst<consKey> cons;
};

std::vector<vowelKey> compileVowels(std::string_view lang, char32_t base) {
  std::vector<vowelKey> out;
  for (const phV& v : phVowelsFor(lang)) {
    vowelKey k{v.k, {scriptFix(lang, base + v.ind)}, {}};
    if (v.mat) k.sign.push_back(base + v.mat);
    if (lang == "pa") {
      for (const auto& r : kPaVocalicR) {
        if (r.k != v.k) continue;
        k.letter = r.letter;
        k.sign = r.sign;
      }
    }
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<consKey> compileConsonants(std::string_view lang, char32_t base) {
  const bool nukta = inLangs(kNuktaLangs, lang);
  std::vector<consKey> out;
  for (const phCons& c : phConsonantsFor(lang)) {
    consKey k{c.k, {}, c.off.size() == 1, false};
    for (char32_t o : c.off) k.text.push_back(o == kVirama ? base + kVirama : scriptFix(lang, base + o));
    if (nukta && std::find(std::begin(kNuktaKeys), std::end(kNuktaKeys), c.k) != std::end(kNuktaKeys))
      k.text.push_back(base + kNukta);
    const char32_t o = c.off[0];
    k.beforeStop = o >= 0x15 && o <= 0x2D && o != 0x19 && o != 0x1E && o != 0x23 && o != 0x28;
    out.push_back(std::move(k));
  }
  return out;
}

// Every script's lists, compiled and indexed once (the vowel list too: it depends only on the
// language), on first use; never changed after, so concurrent calls need no lock.
const std::vector<scriptRules>& scripts() {
  static const std::vector<scriptRules> all = [] {
    std::vector<scriptRules> v;
    for (const auto& b : kPhoneticBase) {
      const bool knTe = b.lang == "kn" || b.lang == "te";
      v.push_back(scriptRules{b.lang, b.base, knTe, b.lang == "ml", b.lang == "pa",
                              byFirst<vowelKey>(compileVowels(b.lang, b.base)),
                              byFirst<consKey>(compileConsonants(b.lang, b.base))});
    }
    return v;
  }();
  return all;
}

const scriptRules* scriptFor(std::string_view lang) {
  for (const scriptRules& s : scripts())
    if (s.lang == lang) return &s;
  return nullptr;
}

bool isPaConsonantOrShortSign(char32_t c) {
  return (c >= 0x0A15 && c <= 0x0A39) || c == 0x0A3F || c == 0x0A41;
}

}  // namespace

std::vector<phV> phVowels(bool south) {
  return {
      {"aa", 0x06, 0x3E},
      {"ii", 0x08, 0x40},
      {"ee", 0x08, 0x40},
      {"uu", 0x0A, 0x42},
      {"oo", 0x0A, 0x42},
      {"ai", 0x10, 0x48},
      {"au", 0x14, 0x4C},
      {"RRu", 0x60, 0x44},
      {"RR", 0x60, 0x44},
      {"Ru", 0x0B, 0x43},
      {"R", 0x0B, 0x43},
      {"A", 0x06, 0x3E},
      {"I", 0x08, 0x40},
      {"U", 0x0A, 0x42},
      {"E", 0x0F, 0x47},
      {"O", 0x13, 0x4B},
      {"a", 0x05, 0},
      {"i", 0x07, 0x3F},
      {"u", 0x09, 0x41},
      {"e", south ? 0x0Eu : 0x0Fu, south ? 0x46u : 0x47u},
      {"o", south ? 0x12u : 0x13u, south ? 0x4Au : 0x4Bu},
  };
}

std::vector<phV> phVowelsFor(std::string_view lang) {
  if (!phoneticBase(lang)) return {};
  std::vector<phV> v = phVowels(inLangs(kSouthLangs, lang));
  if (lang == "kn") v.insert(v.begin(), {{"Y", 0x10, 0x48}, {"V", 0x14, 0x4C}});
  // The north frees "R" for the consonant ड़.
  if (northLang(lang)) std::erase_if(v, [](const phV& e) { return e.k == "R"; });
  return v;
}

const std::vector<phCons>& phConsonants() {
  // Longer keys stand before their prefixes (chh, ch, c); vowels are always tried first.
  // clang-format off
  static const std::vector<phCons> list = {
      {"~r", {0x31}},   {"chh", {0x1B}}, {"ksh", {0x15, kVirama, 0x37}}, {"shh", {0x37}},
      {"kh", {0x16}},   {"gh", {0x18}},  {"ng", {0x19}},  {"ch", {0x1A}},  {"Ch", {0x1B}},
      {"jh", {0x1D}},   {"ny", {0x1E}},  {"nj", {0x1E}},  {"Th", {0x20}},  {"Dh", {0x22}},
      {"th", {0x25}},   {"dh", {0x27}},  {"ph", {0x2B}},  {"bh", {0x2D}},  {"sh", {0x36}},
      {"Sh", {0x37}},   {"jn", {0x1C, kVirama, 0x1E}},     {"gy", {0x1C, kVirama, 0x1E}},
      {"k", {0x15}},    {"g", {0x17}},   {"c", {0x1A}},   {"j", {0x1C}},   {"T", {0x1F}},
      {"D", {0x21}},    {"N", {0x23}},   {"t", {0x24}},   {"d", {0x26}},   {"n", {0x28}},
      {"p", {0x2A}},    {"f", {0x2B}},   {"b", {0x2C}},   {"m", {0x2E}},   {"y", {0x2F}},
      {"r", {0x30}},    {"l", {0x32}},   {"L", {0x33}},   {"v", {0x35}},   {"w", {0x35}},
      {"S", {0x36}},    {"s", {0x38}},   {"h", {0x39}},   {"x", {0x15, kVirama, 0x37}},
      {"q", {0x15}},    {"z", {0x1C}},
  };
  // clang-format on
  return list;
}

const std::vector<phCons>& phConsonantsFor(std::string_view lang) {
  static const std::vector<std::pair<std::string_view, std::vector<phCons>>> lists = [] {
    std::vector<std::pair<std::string_view, std::vector<phCons>>> out;
    for (const auto& b : kPhoneticBase) {
      for (const consRule& r : consRules()) {
        if (!inLangs(r.langs, b.lang)) continue;
        std::vector<phCons> list = r.front;
        for (phCons c : phConsonants()) {
          if (std::find(r.drop.begin(), r.drop.end(), c.k) != r.drop.end()) continue;
          for (const phCons& ch : r.change)
            if (ch.k == c.k) c.off = ch.off;
          list.push_back(std::move(c));
        }
        out.emplace_back(b.lang, std::move(list));
      }
    }
    return out;
  }();
  static const std::vector<phCons> none;
  for (const auto& [l, list] : lists)
    if (l == lang) return list;
  return none;
}

char32_t phoneticBase(std::string_view lang) {
  for (const auto& b : kPhoneticBase)
    if (b.lang == lang) return b.base;
  return 0;
}

bool northLang(std::string_view lang) { return inLangs(kNorthLangs, lang); }

char32_t scriptFix(std::string_view lang, char32_t cp) {
  const char32_t base = phoneticBase(lang);
  if (!base || cp < base || cp >= base + 0x80) return cp;
  for (const auto& f : kScriptFix)
    if (cp - base == f.from && inLangs(f.langs, lang)) return base + f.to;
  return cp;
}

char32_t mlChillu(char32_t cons) {
  for (const auto& m : kMlChillu)
    if (m.cons == cons) return m.chillu;
  return 0;
}

std::u32string mlEnd(std::u32string out) {
  if (out.empty()) return out;
  const std::size_t n = out.size();
  const bool afterVirama = n >= 2 && out[n - 2] == kMlVirama;
  if (char32_t ch = mlChillu(out.back()); ch && !afterVirama)
    out.back() = ch;
  else if (out.back() == kMlMa && !afterVirama)
    out.back() = kMlAnusvara;
  else
    out.push_back(kMlVirama);
  return out;
}

std::u32string mlRChillu(std::u32string out) {
  // Compacts in place; prev is the original code point before the one being read.
  std::size_t w = 0;
  char32_t prev = 0;
  for (std::size_t r = 0; r < out.size();) {
    const char32_t c = out[r];
    if (c == kMlRa && r + 2 < out.size() && out[r + 1] == kMlVirama && out[r + 2] >= 0x0D15 &&
        out[r + 2] <= 0x0D39 && out[r + 2] != kMlYa && prev != kMlVirama) {
      out[w++] = kMlChilluRr;
      prev = kMlVirama;
      r += 2;
      continue;
    }
    out[w++] = c;
    prev = c;
    ++r;
  }
  out.resize(w);
  return out;
}

std::string compilePhonetic(std::u32string_view keys, std::string_view lang) {
  const scriptRules* s = scriptFor(lang);
  if (!s) return text::toUtf8(keys);
  const char32_t B = s->base, V = B + kVirama;

  std::u32string out;
  out.reserve(keys.size() * 2 + 1);
  bool afterCons = false;
  auto closeConsonant = [&] {
    if (s->closeWithVirama)
      out.push_back(V);
    else if (s->malayalam)
      out = mlEnd(std::move(out));
  };

  for (std::size_t i = 0; i < keys.size();) {
    const std::u32string_view rest = keys.substr(i);
    const char32_t c = rest[0];
    if (c == U'\\' && rest.size() > 1) {
      out.push_back(rest[1]);
      i += 2;
      afterCons = false;
      continue;
    }
    if (const vowelKey* v = s->vowels.match(rest)) {
      out += afterCons ? v->sign : v->letter;
      i += v->k.size();
      afterCons = false;
      continue;
    }
    if (const consKey* k = s->cons.match(rest)) {
      i += k->k.size();
      if (afterCons) {
        if (s->punjabi) {
          // A doubled consonant is written once with the addak; other clusters get no virama.
          if (!out.empty() && k->single && k->text[0] == out.back()) {
            out.insert(out.size() - 1, 1, kPaAddak);
            continue;
          }
        } else if (s->closeWithVirama && k->beforeStop &&
                   (out.back() == B + 0x28 || out.back() == B + 0x2E) &&
                   (out.size() < 2 || out[out.size() - 2] != V)) {
          out.back() = B + kAnusvara;
        } else {
          out.push_back(V);
        }
      }
      out += k->text;
      afterCons = true;
      continue;
    }
    std::size_t used = 1;
    if (c == U'~' && rest.size() > 1 && rest[1] == U'M') {
      out.push_back(B + kCandrabindu);
      used = 2;
    } else if (c == U'H') {
      out.push_back(B + kVisarga);
    } else if (c == U'M') {
      const bool tippi = s->punjabi && !out.empty() && (afterCons || isPaConsonantOrShortSign(out.back()));
      out.push_back(tippi ? kPaTippi : B + kAnusvara);
    } else if (c == U'|') {
      out.push_back(kDanda);
    } else {
      if (afterCons) closeConsonant();
      out.push_back(c);
    }
    i += used;
    afterCons = false;
  }
  if (afterCons) closeConsonant();
  if (s->malayalam) out = mlRChillu(std::move(out));
  return text::toUtf8(out);
}

}  // namespace engines
