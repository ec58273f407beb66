/*
 * Takes locale and country from environment variables, read anew on each call; the country is the
 * tail of the same locale string.
 */
#include <cstdlib>
#include <string>

#include "base/locale.h"

namespace catalog {
namespace {

// "kn_IN.UTF-8@latin" -> "kn-IN"; "C" and "POSIX" say nothing about the user.
std::string localeFromEnv() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    // The first non-empty variable decides: "C" in LC_ALL ends the search even when LANG names a
    // language.
    if (s == "C" || s == "POSIX") return {};
    for (char& c : s)
      if (c == '_') c = '-';
    return s;
  }
  return {};
}

}  // namespace

std::string userLocale() { return localeFromEnv(); }

std::string userCountry() {
  std::string loc = localeFromEnv();
  // The last dash counts, so "zh-Hant-TW" yields "TW".
  std::size_t dash = loc.rfind('-');
  if (dash == std::string::npos) return {};
  std::string cc = loc.substr(dash + 1);
  if (cc.size() != 2) return {};
  for (char& c : cc)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return cc;
}

}  // namespace catalog
