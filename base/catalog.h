#pragma once
// The fixed language catalogue: codes, names, switch glyphs, the language sets other parts test
// membership in, the typing methods and the country table. Constant data, read from any thread.
#include <array>
#include <string>
#include <string_view>

namespace catalog {

// The twenty typing languages in the order every menu and page lists them.
extern const std::array<std::string_view, 20> kLangOrder;

std::string_view langName(std::string_view code);     // "" when not in the catalogue
std::string_view englishName(std::string_view code);  // display name cut at the first " · "
std::string_view switchGlyph(std::string_view code);  // "" when the language has none
bool known(std::string_view code);

bool isIndic(std::string_view code);          // indicLangs
bool isLocaleLang(std::string_view code);     // localeLangs
bool isAccent(std::string_view code);         // accents
bool isOtherAlphabet(std::string_view code);  // ur ru uk el
bool hasLegacyKn(std::string_view code);
bool hasLegacyDev(std::string_view code);

struct engineName {
  std::string_view value, label;
};
extern const std::array<engineName, 3> engineNames;
// Maps the old names ("kgp", "keypad") to the new; returns "" for anything that is not an engine.
std::string_view normalizeEngine(std::string_view value);

// Upper-case two-letter country -> language code (also codes outside the catalogue); "" if absent.
std::string_view countryLang(std::string_view country);

// The default-language rule over a locale name such as "kn-IN" and a country such as "IN"
// (either may be empty).
std::string defaultLangFor(std::string_view locale, std::string_view country);

}  // namespace catalog
