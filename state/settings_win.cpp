// The data folder on Windows.
#include <windows.h>

#include <iterator>
#include <string>
#include <system_error>

#include "base/files.h"
#include "state/settings.h"

namespace app {
namespace {

// Known-folder ids, spelled out so that no GUID library has to be linked.
constexpr GUID kLocalAppData = {0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};
constexpr GUID kRoamingAppData = {
    0x3eb685db, 0x65f9, 0x4cf6, {0xa0, 0x3a, 0xe3, 0xef, 0x65, 0x72, 0x9f, 0x3d}};

// Searches only the system folder, so a DLL of the same name beside the program is not picked up.
// A missing DLL or export gives null, which the caller has to test. The module is never freed, so
// the returned pointer stays good until the process ends.
template <typename Fn>
Fn bind(const wchar_t* dll, const char* name) {
  HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

std::filesystem::path knownFolder(const GUID& id) {
  using knownFolderFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
  using taskMemFreeFn = void(WINAPI*)(LPVOID);
  // Resolved once, on the first call; a failed lookup is kept too and not tried again.
  static const knownFolderFn get = bind<knownFolderFn>(L"shell32.dll", "SHGetKnownFolderPath");
  static const taskMemFreeFn freeMem = bind<taskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
  if (!get || !freeMem) return {};
  PWSTR p = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(get(id, 0, nullptr, &p)) && p) out = p;
  // The shell allocates this string and the caller frees it; out already holds its own copy.
  if (p) freeMem(p);
  return out;
}

}  // namespace

std::filesystem::path dataDir() {
  std::filesystem::path base = knownFolder(kLocalAppData);
  if (base.empty()) base = disk::environmentPath("LOCALAPPDATA");
  if (base.empty()) base = knownFolder(kRoamingAppData);
  std::filesystem::path dir = base.empty() ? std::filesystem::path(kDataFolderName) : base / kDataFolderName;
  std::error_code ec;
  // The error_code overload does not throw on failure, so the path is returned even when the
  // folder could not be made.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace app
