/*
 * Fills a buffer piece by piece from BCryptGenRandom, or from SystemFunction036 for a piece where
 * the first is absent or fails. Both are looked up at run time, so a missing one gives null.
 */
#include <windows.h>

#include "server/random.h"

namespace server {
namespace {

using genRandom = LONG(WINAPI*)(void* alg, unsigned char* buf, ULONG n, ULONG flags);
using rtlGenRandom = BOOLEAN(WINAPI*)(void* buf, ULONG n);
constexpr ULONG kUseSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

// Bound by name once; the system libraries stay loaded for the process.
genRandom bcryptGenRandom() {
  static genRandom fn = [] {
    HMODULE lib = LoadLibraryW(L"bcrypt.dll");
    return lib ? reinterpret_cast<genRandom>(reinterpret_cast<void*>(GetProcAddress(lib, "BCryptGenRandom")))
               : nullptr;
  }();
  return fn;
}

rtlGenRandom advapiGenRandom() {
  static rtlGenRandom fn = [] {
    HMODULE lib = LoadLibraryW(L"advapi32.dll");
    return lib ? reinterpret_cast<rtlGenRandom>(
                     reinterpret_cast<void*>(GetProcAddress(lib, "SystemFunction036")))
               : nullptr;
  }();
  return fn;
}

}  // namespace

bool randomBytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // ULONG holds 32 bits, so a larger n is split into pieces of at most 256 MiB.
    ULONG part = n > 0x10000000 ? 0x10000000 : ULONG(n);
    bool ok = false;
    // A status of zero or above means success; the null algorithm handle is valid only together
    // with this flag.
    if (genRandom g = bcryptGenRandom()) ok = g(nullptr, p, part, kUseSystemPreferredRng) >= 0;
    if (!ok) {
      if (rtlGenRandom r = advapiGenRandom()) ok = r(p, part) != 0;
    }
    if (!ok) return false;
    p += part;
    n -= part;
  }
  return true;
}

}  // namespace server
