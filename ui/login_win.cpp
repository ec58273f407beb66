// The start-up entry in HKCU's Run key and the desktop shortcut made by PowerShell.
#include <winsock2.h>  // before windows.h: server/window.h comes with the server's headers
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "ui/login.h"
#include "base/u16.h"
#include "server/window.h"

namespace app {
namespace {

constexpr REGSAM kRead = 0x20019;   // KEY_READ
constexpr REGSAM kWrite = 0x20006;  // KEY_WRITE

std::wstring wide(std::string_view utf8) {
  const std::u16string w = text::toUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The running program's full path; empty when the system cannot say.
std::wstring exePath() {
  std::wstring p(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, p.data(), DWORD(p.size()));
    if (n == 0) return {};
    if (n < p.size()) {
      p.resize(n);
      return p;
    }
    if (p.size() >= 32768) return {};
    p.resize(p.size() * 2);
  }
}

bool hasValue(HKEY key, const wchar_t* name) {
  return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Whether the file exists and when it was last written, to tell a shortcut just made from one
// that was there before (a PowerShell stand-in can end with 0 without doing anything).
struct fileStamp {
  bool exists = false;
  FILETIME written{};
  bool operator==(const fileStamp& o) const {
    return exists == o.exists && CompareFileTime(&written, &o.written) == 0;
  }
};
fileStamp stampOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return {};
  return {true, d.ftLastWriteTime};
}

std::wstring desktopShortcut() {
  wchar_t dir[MAX_PATH]{};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, dir))) return {};
  return std::wstring(dir) + L"\\" + wide(kShortcutFile);
}

}  // namespace

bool loginGet() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(kRunKey).c_str(), 0, kRead, &key) != ERROR_SUCCESS) return false;
  const bool found = hasValue(key, wide(kRunValue).c_str()) || hasValue(key, wide(kOldRunValue).c_str());
  RegCloseKey(key);
  return found;
}

void loginSet(bool on, bool switchOn) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(kRunKey).c_str(), 0, kWrite, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, wide(kOldRunValue).c_str());
  const std::wstring name = wide(kRunValue);
  const std::wstring exe = exePath();
  if (on && !exe.empty()) {
    const std::wstring command = wide(loginCommand(utf8(exe), switchOn));
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   DWORD((command.size() + 1) * sizeof(wchar_t)));
  } else if (!on) {
    RegDeleteValueW(key, name.c_str());
  }
  RegCloseKey(key);
}

bool makeShortcuts() {
  const std::wstring exe = exePath();
  if (exe.empty()) return false;
  std::vector<std::string> argv{"powershell.exe"};
  for (std::string& a : shortcutArguments(utf8(exe))) argv.push_back(std::move(a));
  std::wstring line = wide(server::windowsCommandLine(argv));

  const std::wstring link = desktopShortcut();
  const fileStamp before = stampOf(link);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (code != 0) return false;
  // Where the Desktop folder is known, the shortcut must be there and freshly written.
  if (link.empty()) return true;
  const fileStamp after = stampOf(link);
  return after.exists && !(after == before);
}

}  // namespace app
