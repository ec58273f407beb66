// The app window on Windows: Edge or Chrome from their install folders, found again by its title.
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "base/u16.h"
#include "server/window.h"
#include "typing/output_form.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// The first call measures, the second fills. n counts UTF-16 units without the terminator, so the
// result has no trailing zero.
std::string utf8(const wchar_t* w, int n) {
  if (n <= 0) return {};
  const int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), len, nullptr, nullptr);
  return s;
}

// The wide variant keeps characters outside the ANSI code page, which a user's folder name may
// hold.
std::string env(const char* name) {
  const std::u16string wide = text::toUtf16(name);
  const wchar_t* v = _wgetenv(reinterpret_cast<const wchar_t*>(wide.c_str()));
  return v ? utf8(v, static_cast<int>(wcslen(v))) : std::string();
}

// Going through u8string makes the path read the bytes as UTF-8; a plain string would be read in
// the ANSI code page.
fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  // The system allocates the text, so buf's own address is passed and LocalFree must release it.
  // Inserts are ignored because there are no arguments to fill them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string s = n && buf ? utf8(buf, static_cast<int>(n)) : "error " + std::to_string(code);
  if (buf) LocalFree(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// TRUE goes on to the next window, FALSE ends the search. found points to a local of appWindow,
// which is still alive because EnumWindows returns only after the last callback.
BOOL CALLBACK firstAppWindow(HWND h, LPARAM found) {
  if (!IsWindowVisible(h)) return TRUE;
  if (!isAppWindowTitle(typing::windowTitle(reinterpret_cast<std::uintptr_t>(h)))) return TRUE;
  *reinterpret_cast<HWND*>(found) = h;
  return FALSE;
}

struct winWindow final : WindowSystem {
  bool raiseAppWindow() override {
    HWND h = reinterpret_cast<HWND>(appWindow());
    if (!h) return false;
    // Only when minimised: SW_RESTORE would also shrink a maximised window.
    if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
    // Windows may refuse the foreground; the window still counts as raised, so no second one is
    // launched.
    SetForegroundWindow(h);
    return true;
  }

  fs::path findBrowser() override {
    for (const std::string& c : windowsBrowserCandidates(env)) {
      const fs::path p = fromUtf8(c);
      const DWORD attr = GetFileAttributesW(p.c_str());
      if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) return p;
    }
    return {};
  }

  bool launch(const fs::path& browser, const std::vector<std::string>& args, std::string& error) override {
    std::vector<std::string> argv;
    const std::u8string program = browser.u8string();
    argv.emplace_back(program.begin(), program.end());
    argv.insert(argv.end(), args.begin(), args.end());
    std::u16string line = text::toUtf16(windowsCommandLine(argv));  // CreateProcessW may write to it
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The program is named apart from the line, so a space in its path cannot be misread. Handles
    // are not inherited, which keeps our own out of the browser.
    if (!CreateProcessW(browser.c_str(), reinterpret_cast<LPWSTR>(line.data()), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &si, &pi)) {
      error = errorText(GetLastError());
      return false;
    }
    CloseHandle(pi.hThread);
    // The waiting thread owns the process handle and closes it; launch must not touch it after
    // this.
    std::thread([process = pi.hProcess] {
      WaitForSingleObject(process, INFINITE);
      CloseHandle(process);
    }).detach();
    return true;
  }

  void showError(const std::string& message) override {
    MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text::u16(message).get()), L"QOLU by Vant Sila",
                MB_ICONERROR | MB_OK);
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::uintptr_t appWindow() {
  HWND found = nullptr;
  EnumWindows(firstAppWindow, reinterpret_cast<LPARAM>(&found));
  return reinterpret_cast<std::uintptr_t>(found);
}

void closeAppWindow() {
  // Posted rather than sent, so the caller does not wait while the browser closes.
  if (HWND h = reinterpret_cast<HWND>(appWindow())) PostMessageW(h, WM_CLOSE, 0, 0);
}

WindowSystem& systemWindow() {
  static winWindow sys;
  return sys;
}

}  // namespace server
