#include "base/catalog.h"
#include "base/locale.h"

namespace catalog {

std::string detectDefaultLang() {
  std::string locale = userLocale();
  std::string first = locale.substr(0, locale.find('-'));
  for (char& c : first)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The locale's own language wins without asking for the country.
  if (isLocaleLang(first)) return first;
  return defaultLangFor(locale, userCountry());
}

}  // namespace catalog
