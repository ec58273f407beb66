/*
 * Answers questions about languages from constant tables: names and glyphs by code, membership in
 * the language sets, and the language to start with for a locale and country. Lookups are linear
 * scans that return views into static text, or an empty view when nothing matches. The country
 * table reaches beyond the typing languages, so a default language is not necessarily one that
 * known accepts.
 */
#include "base/catalog.h"

#include <algorithm>

namespace catalog {
namespace {

struct langRow {
  std::string_view code, name, glyph;
};

// clang-format off
constexpr langRow kLangs[] = {
    {"kn", "Kannada · ಕನ್ನಡ", "ಕ"},
    {"hi", "Hindi · हिन्दी", "क"},
    {"mr", "Marathi · मराठी", "क"},
    {"ta", "Tamil · தமிழ்", "க"},
    {"te", "Telugu · తెలుగు", "క"},
    {"ml", "Malayalam · മലയാളം", "ക"},
    {"bn", "Bengali · বাংলা", "ক"},
    {"gu", "Gujarati · ગુજરાતી", "ક"},
    {"pa", "Punjabi · ਪੰਜਾਬੀ", "ਕ"},
    {"or", "Odia · ଓଡ଼ିଆ", "କ"},
    {"ne", "Nepali · नेपाली", "क"},
    {"ur", "Urdu · اردو", "ا"},
    {"ru", "Russian · Русский", "Я"},
    {"uk", "Ukrainian · Українська", "Ї"},
    {"el", "Greek · Ελληνικά", "Ω"},
    {"pt", "Portuguese · Português", "Ã"},
    {"fr", "French · Français", "É"},
    {"es", "Spanish · Español", "Ñ"},
    {"de", "German · Deutsch", "Ä"},
    {"it", "Italian · Italiano", "È"},
};
// clang-format on

const langRow* find(std::string_view code) {
  // The pointer leads into the static table and stays valid for the whole run; callers must test
  // it for null.
  for (const langRow& l : kLangs)
    if (l.code == code) return &l;
  return nullptr;
}

// N is deduced from the array, so a set can grow without a size being kept in step.
template <std::size_t N>
bool in(const std::string_view (&set)[N], std::string_view code) {
  return std::find(std::begin(set), std::end(set), code) != std::end(set);
}

constexpr std::string_view kIndic[] = {"kn", "ta", "te", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or"};
// The codes of kIndic without "ne": defaultLangFor takes "ne-NP" through the country table
// instead, where NP gives "ne" too.
constexpr std::string_view kLocale[] = {"kn", "ta", "te", "ml", "hi", "mr", "gu", "bn", "pa", "or"};
constexpr std::string_view kAccents[] = {"pt", "fr", "es", "de", "it"};
constexpr std::string_view kOther[] = {"ur", "ru", "uk", "el"};
constexpr std::string_view kLegacyDev[] = {"mr", "hi", "ne"};

// The language may lie outside kLangs, as "ja" for JP does, so check it with known before using it
// for typing.
struct countryRow {
  std::string_view country, lang;
};
// clang-format off
constexpr countryRow kCountries[] = {
    {"CN", "zh"}, {"TW", "zh"}, {"HK", "zh"},
    {"SG", "en"}, {"US", "en"}, {"GB", "en"}, {"CA", "en"}, {"AU", "en"}, {"NZ", "en"},
    {"IE", "en"}, {"ZA", "en"}, {"NG", "en"}, {"KE", "en"},
    {"JP", "ja"}, {"KR", "ko"},
    {"BR", "pt"}, {"PT", "pt"}, {"AO", "pt"}, {"MZ", "pt"},
    {"ES", "es"}, {"MX", "es"}, {"AR", "es"}, {"CO", "es"}, {"CL", "es"}, {"PE", "es"}, {"VE", "es"},
    {"FR", "fr"}, {"BE", "fr"}, {"SN", "fr"}, {"CI", "fr"},
    {"DE", "de"}, {"AT", "de"}, {"CH", "de"},
    {"IT", "it"},
    {"RU", "ru"}, {"BY", "ru"}, {"KZ", "ru"},
    {"UA", "uk"}, {"GR", "el"}, {"TR", "tr"}, {"PL", "pl"}, {"NL", "nl"}, {"SE", "sv"},
    {"SA", "ar"}, {"AE", "ar"}, {"EG", "ar"}, {"QA", "ar"}, {"KW", "ar"}, {"OM", "ar"},
    {"BH", "ar"}, {"JO", "ar"}, {"MA", "ar"}, {"DZ", "ar"}, {"IQ", "ar"},
    {"IR", "fa"}, {"AF", "fa"},
    {"IL", "he"}, {"TH", "th"}, {"VN", "vi"}, {"ID", "id"}, {"NP", "ne"}, {"LK", "si"},
    {"PK", "ur"}, {"BD", "bn"},
};
// clang-format on
static_assert(std::size(kCountries) == 64);

// Changes ASCII letters only and ignores the C locale, so a code folds the same way on every
// machine.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

}  // namespace

// Copies the codes in row order, so moving a row in kLangs moves it in the menus. A twenty-first
// row would be left out until the size is raised here and in the header.
const std::array<std::string_view, 20> kLangOrder = [] {
  std::array<std::string_view, 20> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = kLangs[i].code;
  return a;
}();

const std::array<engineName, 3> engineNames = {{
    {"phonetic", "Phonetic (type as it sounds)"},
    {"classic", "Classic layout"},
    {"mobile", "Mobile typing (like a phone)"},
}};

std::string_view langName(std::string_view code) {
  const langRow* l = find(code);
  return l ? l->name : std::string_view{};
}

// "Kannada · ಕನ್ನಡ" gives "Kannada". An unknown code has an empty name, which holds no separator
// and comes back as it is.
std::string_view englishName(std::string_view code) {
  std::string_view n = langName(code);
  std::size_t cut = n.find(" · ");
  return cut == std::string_view::npos ? n : n.substr(0, cut);
}

std::string_view switchGlyph(std::string_view code) {
  const langRow* l = find(code);
  return l ? l->glyph : std::string_view{};
}

// Rests on every row in kLangs having a name; one with an empty name would count as unknown.
bool known(std::string_view code) { return !langName(code).empty(); }
bool isIndic(std::string_view code) { return in(kIndic, code); }
bool isLocaleLang(std::string_view code) { return in(kLocale, code); }
bool isAccent(std::string_view code) { return in(kAccents, code); }
bool isOtherAlphabet(std::string_view code) { return in(kOther, code); }
bool hasLegacyKn(std::string_view code) { return code == "kn"; }
bool hasLegacyDev(std::string_view code) { return in(kLegacyDev, code); }

std::string_view normalizeEngine(std::string_view value) {
  if (value == "kgp") return "classic";
  if (value == "keypad") return "mobile";
  // Returns the table's own text rather than the argument, so the result outlives the string
  // passed in.
  for (const engineName& e : engineNames)
    if (e.value == value) return e.value;
  return {};
}

std::string_view countryLang(std::string_view country) {
  for (const countryRow& c : kCountries)
    if (c.country == country) return c.lang;
  return {};
}

std::string defaultLangFor(std::string_view locale, std::string_view country) {
  std::string first = lower(locale.substr(0, locale.find('-')));
  // The language wins over the country: "ta-SG" gives "ta", although SG alone gives "en".
  if (isLocaleLang(first)) return first;
  std::string cc(country);
  if (cc.empty()) {
    // The last part is taken, so "zh-Hans-CN" yields CN. A locale without a hyphen leaves cc
    // empty, and the result is then empty as well. Only this part is put in upper case; a country
    // passed in must be so already.
    std::size_t last = locale.rfind('-');
    if (last != std::string_view::npos) cc = upper(locale.substr(last + 1));
  }
  // IN has no row in kCountries, so it is answered here: "en-IN" gives "kn", while "hi-IN" has
  // already returned "hi" above.
  if (cc == "IN") return "kn";
  return std::string(countryLang(cc));
}

}  // namespace catalog
