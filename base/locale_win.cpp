/*
 * Asks Windows for the user's locale name and region through functions looked up in kernel32 at
 * run time; a failed lookup or call gives an empty string. The region is a setting separate from
 * the locale, so the two may name different countries.
 */
#include <windows.h>

#include <string>

#include "base/locale.h"

namespace catalog {
namespace {

std::string narrow(const wchar_t* w) {
  std::string out;
  for (; *w; ++w)
    if (*w < 0x80) out.push_back(char(*w));  // locale names and ISO codes are ASCII
  return out;
}

template <typename Fn>
Fn kernel32(const char* name) {
  // GetModuleHandleW takes no reference, so nothing is freed here; a missing export yields null,
  // which callers must test before calling.
  HMODULE k = GetModuleHandleW(L"kernel32.dll");
  return k ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(k, name))) : nullptr;
}

}  // namespace

std::string userLocale() {
  using localeNameFn = int(WINAPI*)(LPWSTR, int);
  auto get = kernel32<localeNameFn>("GetUserDefaultLocaleName");
  if (!get) return {};
  wchar_t buf[85] = {};
  if (get(buf, 85) <= 0) return {};
  return narrow(buf);
}

std::string userCountry() {
  using geoIdFn = GEOID(WINAPI*)(GEOCLASS);
  using geoInfoFn = int(WINAPI*)(GEOID, GEOTYPE, LPWSTR, int, LANGID);
  auto geoId = kernel32<geoIdFn>("GetUserGeoID");
  auto geoInfo = kernel32<geoInfoFn>("GetGeoInfoW");
  if (!geoId || !geoInfo) return {};
  GEOID id = geoId(GEOCLASS(16));  // GEOCLASS_NATION
  wchar_t buf[16] = {};
  if (geoInfo(id, GEOTYPE(4), buf, 16, 0) <= 0) return {};  // GEO_ISO2
  std::string cc = narrow(buf);
  for (char& c : cc)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return cc;
}

}  // namespace catalog
