#include <winsock2.h>  // before windows.h: the server headers need the second version
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"
#include "server/api.h"

namespace server {
namespace {

std::string lastErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
    w.pop_back();
  return text::pathUtf8(std::filesystem::path(w));
}

}  // namespace

std::filesystem::path userHome() {
  if (const wchar_t* p = _wgetenv(L"USERPROFILE"); p && *p) return p;
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

int createNewFile(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
  // CREATE_NEW: a file that appears between the existence check and the write is never overwritten.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return 0;
    error = "open " + text::pathUtf8(path) + ": " + lastErrorText(code);
    return -1;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      error = "write " + text::pathUtf8(path) + ": " + lastErrorText(GetLastError());
      CloseHandle(h);
      DeleteFileW(path.c_str());
      return -1;
    }
    done += wrote;
  }
  CloseHandle(h);
  return 1;
}

}  // namespace server
