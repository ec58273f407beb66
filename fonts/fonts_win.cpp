// The font installer's Windows side: the per-user font folder, the per-user registration in the
// registry, GDI's font table and the broadcast that tells running programs to look again.
#include <windows.h>

#include <iterator>
#include <system_error>

#include "base/files.h"
#include "base/u16.h"
#include "fonts/fonts.h"

namespace fonts {
namespace {

std::wstring wide(const std::string& utf8) {
  const std::u16string s = text::toUtf16(utf8);
  return std::wstring(s.begin(), s.end());
}

std::filesystem::path executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

struct winFonts final : System {
  bool installs() override { return true; }

  std::filesystem::path userFontDir() override {
    const std::filesystem::path base = disk::environmentPath("LOCALAPPDATA");
    if (base.empty()) return {};
    std::filesystem::path dir = base / L"Microsoft" / L"Windows" / L"Fonts";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a folder that cannot be made fails each copy
    return dir;
  }

  std::filesystem::path sourceDir() override {
    const std::filesystem::path exe = executable();
    return exe.empty() ? std::filesystem::path() : exe.parent_path() / L"fonts";
  }

  disk::Files& files() override { return disk::systemFiles(); }

  bool setFontValue(const std::string& valueName, const std::filesystem::path& p) override {
    // The per-user key does not exist until the first per-user font; making it is what the
    // system's own installer does too.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                        nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const std::wstring name = wide(valueName), value = p.wstring();
    const LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }

  void addFontResource(const std::filesystem::path& p) override { AddFontResourceW(p.c_str()); }

  void fontsChanged() override {
    SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 3000, nullptr);
  }

  void openFontSettings() override {
    wchar_t command[] = L"explorer.exe ms-settings:fonts";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
};

}  // namespace

System& systemFonts() {
  static winFonts s;
  return s;
}

}  // namespace fonts
