// The result's folder in Explorer with the file selected: the shell's SHOpenFolderAndSelectItems,
// bound by name at run time, else "explorer /select,". On a task of its own: the shell call can
// take a while and needs COM on its thread.
// First: the HTTP header it brings wants Winsock before windows.h.
#include "server/document_api.h"

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <thread>

namespace server {
namespace {

using createFromPath = LPITEMIDLIST(WINAPI*)(PCWSTR);
using freeItem = void(WINAPI*)(LPITEMIDLIST);
using openAndSelect = HRESULT(WINAPI*)(LPCITEMIDLIST, UINT, LPCITEMIDLIST*, DWORD);
using comInit = HRESULT(WINAPI*)(LPVOID, DWORD);
using comEnd = void(WINAPI*)();

template <typename T>
T bound(HMODULE lib, const char* name) {
  return lib ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
}

bool throughShell(const std::wstring& path) {
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  HMODULE ole = LoadLibraryW(L"ole32.dll");
  auto create = bound<createFromPath>(shell, "ILCreateFromPathW");
  auto release = bound<freeItem>(shell, "ILFree");
  auto open = bound<openAndSelect>(shell, "SHOpenFolderAndSelectItems");
  auto init = bound<comInit>(ole, "CoInitializeEx");
  auto uninit = bound<comEnd>(ole, "CoUninitialize");
  if (!create || !release || !open || !init || !uninit) return false;
  const HRESULT com = init(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  if (LPITEMIDLIST item = create(path.c_str())) {
    ok = SUCCEEDED(open(item, 0, nullptr, 0));
    release(item);
  }
  if (SUCCEEDED(com)) uninit();
  return ok;
}

bool throughExplorer(const std::wstring& path) {
  std::wstring line = L"explorer.exe /select,\"" + path + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

bool showInFolder(const std::filesystem::path& file) {
  const std::wstring path = file.wstring();
  std::thread([path] {
    if (!throughShell(path)) throughExplorer(path);
  }).detach();
  return true;
}

}  // namespace server
