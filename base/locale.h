#pragma once
// The user's locale and country as the system reports them (locale_win.cpp / locale_posix.cpp).
#include <string>

namespace catalog {

std::string userLocale();   // "kn-IN", "en-US", ...; "" when unknown
std::string userCountry();  // upper-case two-letter code; "" when unknown
// The default-language rule over what the system reports now; reads the system on every call.
std::string detectDefaultLang();

}  // namespace catalog
