// compileOther: Greek, Russian and Ukrainian by transliteration lists, Urdu by a key
// map, and the accent languages by dead-key composition.
#include <array>
#include <cstdint>
#include <span>

#include "base/utf8.h"
#include "engines/engines.h"

namespace engines {
namespace {

struct translitPair {
  std::string_view k;  // lower-case ASCII
  std::u32string_view text;
};

// Longer keys stand before their prefixes: the first key the input starts with wins.
// clang-format off
constexpr translitPair kGreek[] = {
    {"th", U"θ"}, {"ch", U"χ"}, {"ps", U"ψ"}, {"ks", U"ξ"}, {"a", U"α"}, {"b", U"β"},
    {"v", U"β"},  {"g", U"γ"},  {"d", U"δ"},  {"e", U"ε"},  {"z", U"ζ"}, {"h", U"η"},
    {"i", U"ι"},  {"k", U"κ"},  {"l", U"λ"},  {"m", U"μ"},  {"n", U"ν"}, {"x", U"ξ"},
    {"o", U"ο"},  {"p", U"π"},  {"r", U"ρ"},  {"s", U"σ"},  {"t", U"τ"}, {"y", U"υ"},
    {"u", U"υ"},  {"f", U"φ"},  {"w", U"ω"},  {"q", U";"},  {"c", U"ψ"},
};
// clang-format on
static_assert(std::size(kGreek) == 29);

// clang-format off
constexpr translitPair kRussian[] = {
    {"shch", U"щ"}, {"sch", U"щ"}, {"zh", U"ж"}, {"kh", U"х"}, {"ts", U"ц"}, {"ch", U"ч"},
    {"sh", U"ш"},   {"yo", U"ё"},  {"jo", U"ё"}, {"yu", U"ю"}, {"ju", U"ю"}, {"ya", U"я"},
    {"ja", U"я"},   {"e'", U"э"},  {"eh", U"э"}, {"''", U"ъ"}, {"#", U"ъ"},  {"a", U"а"},
    {"b", U"б"},    {"v", U"в"},   {"w", U"в"},  {"g", U"г"},  {"d", U"д"},  {"e", U"е"},
    {"z", U"з"},    {"i", U"и"},   {"j", U"й"},  {"k", U"к"},  {"l", U"л"},  {"m", U"м"},
    {"n", U"н"},    {"o", U"о"},   {"p", U"п"},  {"r", U"р"},  {"s", U"с"},  {"t", U"т"},
    {"u", U"у"},    {"f", U"ф"},   {"h", U"х"},  {"x", U"х"},  {"c", U"ц"},  {"y", U"ы"},
    {"'", U"ь"},    {"q", U"я"},
};
// clang-format on
static_assert(std::size(kRussian) == 44);

// clang-format off
constexpr translitPair kUkrainian[] = {
    {"shch", U"щ"}, {"zh", U"ж"}, {"kh", U"х"}, {"ts", U"ц"}, {"ch", U"ч"}, {"sh", U"ш"},
    {"yi", U"ї"},   {"ji", U"ї"}, {"ye", U"є"}, {"je", U"є"}, {"yu", U"ю"}, {"ju", U"ю"},
    {"ya", U"я"},   {"ja", U"я"}, {"g'", U"ґ"}, {"a", U"а"},  {"b", U"б"},  {"v", U"в"},
    {"w", U"в"},    {"h", U"г"},  {"g", U"г"},  {"d", U"д"},  {"e", U"е"},  {"z", U"з"},
    {"y", U"и"},    {"i", U"і"},  {"j", U"й"},  {"k", U"к"},  {"l", U"л"},  {"m", U"м"},
    {"n", U"н"},    {"o", U"о"},  {"p", U"п"},  {"r", U"р"},  {"s", U"с"},  {"t", U"т"},
    {"u", U"у"},    {"f", U"ф"},  {"x", U"х"},  {"c", U"ц"},  {"'", U"ь"},
};
// clang-format on
static_assert(std::size(kUkrainian) == 41);

// Per ASCII first character, the positions of the keys that start with it, in list order, so that
// the first hit is the one a scan of the whole list in order would find.
struct keyIndex {
  static constexpr std::size_t kMaxPerChar = 8;
  std::array<std::array<std::uint8_t, kMaxPerChar>, 128> at{};
  std::array<std::uint8_t, 128> count{};

  constexpr explicit keyIndex(std::span<const translitPair> list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto c = static_cast<unsigned char>(list[i].k[0]);
      if (c >= 128 || count[c] == kMaxPerChar)
        throw "KeyIndex: key not ASCII or too many keys share a first character";
      at[c][count[c]++] = std::uint8_t(i);
    }
  }
};

struct translitTable {
  std::string_view lang;
  std::span<const translitPair> list;
  keyIndex index;
};
// clang-format off
constexpr translitTable kTranslit[] = {
    {"el", kGreek, keyIndex(kGreek)},
    {"ru", kRussian, keyIndex(kRussian)},
    {"uk", kUkrainian, keyIndex(kUkrainian)},
};
// clang-format on

// clang-format off
constexpr struct { char key; std::u32string_view text; } kUrdu[] = {
    {'[', U"\u064F"}, {']', U"\u0652"},
    {'a', U"ا"}, {'b', U"ب"}, {'c', U"چ"}, {'d', U"د"}, {'e', U"ع"}, {'f', U"ف"}, {'g', U"گ"},
    {'h', U"\u06C1"}, {'i', U"\u06CC"}, {'j', U"ج"}, {'k', U"\u06A9"}, {'l', U"ل"}, {'m', U"م"},
    {'n', U"ن"}, {'o', U"\u06C1"}, {'p', U"پ"}, {'q', U"ق"}, {'r', U"ر"}, {'s', U"س"},
    {'t', U"ت"}, {'u', U"و"}, {'v', U"و"}, {'w', U"و"}, {'x', U"ش"}, {'y', U"\u06D2"},
    {'z', U"ز"}, {'A', U"آ"}, {'B', U"بھ"}, {'C', U"ث"}, {'D', U"ڈ"}, {'F', U"\u06BA"},
    {'G', U"غ"}, {'H', U"\u06BE"}, {'J', U"ض"}, {'K', U"خ"}, {'N', U"\u06BA"}, {'R', U"ڑ"},
    {'S', U"ص"}, {'T', U"ٹ"}, {'Y', U"ئ"}, {'Z', U"ذ"},
};
// clang-format on
static_assert(std::size(kUrdu) == 43);

constexpr auto kUrduByKey = [] {
  std::array<std::u32string_view, 128> a{};
  for (const auto& e : kUrdu) a[static_cast<unsigned char>(e.key)] = e.text;
  return a;
}();

// The letters each accent language may compose; a composition outside them stays as typed.
// clang-format off
constexpr struct { std::string_view lang; std::u32string_view letters; } kAccents[] = {
    {"pt", U"á à â ã é ê í ó ô õ ú ü ç Á À Â Ã É Ê Í Ó Ô Õ Ú Ü Ç"},
    {"fr", U"à â æ ç é è ê ë î ï ô œ ù û ü ÿ À Â Æ Ç É È Ê Ë Î Ï Ô Œ Ù Û Ü Ÿ"},
    {"es", U"á é í ó ú ü ñ ¿ ¡ Á É Í Ó Ú Ü Ñ"},
    {"de", U"ä ö ü ß Ä Ö Ü"},
    {"it", U"à è é ì ò ù À È É Ì Ò Ù"},
};
// clang-format on

constexpr std::u32string_view kDeadKeys = U"'`^~\",";

// Mark followed by letter: letters[i] gives results[i].
// clang-format off
constexpr struct { char32_t mark; std::u32string_view letters, results; } kCompose[] = {
    {U'`', U"AEIOUaeiou", U"ÀÈÌÒÙàèìòù"},
    {U'\'', U"AEIOUaeiou", U"ÁÉÍÓÚáéíóú"},
    {U'^', U"AEIOUaeiou", U"ÂÊÎÔÛâêîôû"},
    {U'~', U"ANOano", U"ÃÑÕãñõ"},
    {U'"', U"AEIOUYaeiouy", U"ÄËÏÖÜŸäëïöüÿ"},
    {U',', U"Cc", U"Çç"},
};
// clang-format on
static_assert([] {
  std::size_t n = 0;
  for (const auto& row : kCompose) n += row.letters.size();
  return n == 50;
}());

constexpr bool asciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool asciiCapital(char32_t c) { return c >= U'A' && c <= U'Z'; }
// Only ASCII is folded: the keys are ASCII, and a non-ASCII letter that lower-cases to one (the
// Kelvin sign) must not turn into a transliterated letter.
constexpr char32_t asciiLower(char32_t c) { return asciiCapital(c) ? c + 0x20 : c; }

// Capital of the Cyrillic and Greek letters the lists produce; anything else is unchanged.
constexpr char32_t upper(char32_t c) {
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;  // ґ
  if (c == 0x03C2) return 0x03A3;  // ς
  if (c >= 0x03B1 && c <= 0x03C9) return c - 0x20;
  return c;
}

constexpr char32_t compose(char32_t mark, char32_t letter) {
  for (const auto& row : kCompose)
    if (row.mark == mark)
      if (std::size_t i = row.letters.find(letter); i != std::u32string_view::npos) return row.results[i];
  return 0;
}

// t is allowed when it is a whole space-separated item of letters.
bool allowed(std::u32string_view letters, char32_t t) {
  while (!letters.empty()) {
    std::size_t sp = letters.find(U' ');
    std::u32string_view item = letters.substr(0, sp);
    if (item.size() == 1 && item[0] == t) return true;
    if (sp == std::u32string_view::npos) break;
    letters.remove_prefix(sp + 1);
  }
  return false;
}

bool startsWithLower(std::u32string_view rest, std::string_view k) {
  if (k.size() > rest.size()) return false;
  for (std::size_t i = 0; i < k.size(); ++i)
    if (asciiLower(rest[i]) != char32_t(static_cast<unsigned char>(k[i]))) return false;
  return true;
}

std::u32string transliterate(std::u32string_view keys, const translitTable& t, bool greek) {
  std::u32string out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size();) {
    const std::u32string_view rest = keys.substr(i);
    if (rest[0] == U'\\' && rest.size() > 1) {
      out.push_back(rest[1]);
      i += 2;
      continue;
    }
    const char32_t first = asciiLower(rest[0]);
    const translitPair* hit = nullptr;
    if (first < 128)
      for (std::size_t j = 0; j < t.index.count[first] && !hit; ++j)
        if (const translitPair& p = t.list[t.index.at[first][j]]; startsWithLower(rest, p.k)) hit = &p;
    if (!hit) {
      out.push_back(rest[0]);
      ++i;
      continue;
    }
    std::u32string_view text = hit->text;
    if (asciiCapital(rest[0])) {
      for (char32_t c : text) out.push_back(upper(c));
    } else if (greek && text == U"σ" && (rest.size() == 1 || (rest[1] != U'\'' && !asciiLetter(rest[1])))) {
      out.push_back(U'ς');
    } else {
      out += text;
    }
    i += hit->k.size();
  }
  return out;
}

std::u32string urdu(std::u32string_view keys) {
  std::u32string out;
  out.reserve(keys.size());
  for (char32_t c : keys) {
    if (c < 128 && !kUrduByKey[c].empty())
      out += kUrduByKey[c];
    else
      out.push_back(c);
  }
  return out;
}

std::u32string accented(std::u32string_view keys, std::u32string_view letters, bool markAfter) {
  auto isMarkAfter = [](char32_t c) { return c == U'\'' || c == U'`' || c == U'^' || c == U'"'; };
  std::u32string out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char32_t c = keys[i];
    const char32_t next = i + 1 < keys.size() ? keys[i + 1] : 0;
    if (markAfter && asciiLetter(c) && isMarkAfter(next)) {
      if (char32_t t = compose(next, c); t && allowed(letters, t)) {
        out.push_back(t);
        ++i;
        continue;
      }
    }
    // French and Italian elide with the apostrophe (l'école), so it never leads a sequence there.
    if (markAfter && c == U'\'') {
      out.push_back(c);
      continue;
    }
    if (kDeadKeys.find(c) != std::u32string_view::npos && asciiLetter(next)) {
      if (char32_t t = compose(c, next); t && allowed(letters, t)) {
        out.push_back(t);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string compileOther(std::u32string_view keys, std::string_view lang) {
  for (const auto& t : kTranslit)
    if (t.lang == lang) return text::toUtf8(transliterate(keys, t, lang == "el"));
  if (lang == "ur") return text::toUtf8(urdu(keys));
  for (const auto& a : kAccents)
    if (a.lang == lang) return text::toUtf8(accented(keys, a.letters, lang == "fr" || lang == "it"));
  return text::toUtf8(keys);
}

}  // namespace engines
