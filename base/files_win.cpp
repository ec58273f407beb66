// The file operations on Windows.
#include <windows.h>

#include <algorithm>

#include "base/files.h"
#include "base/utf8.h"

namespace disk {
namespace {

// The system's text for an error code, without the full stop and line break it ends with.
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

// Writes in pieces WriteFile can take; false at the first that does not go in whole.
bool writeAll(HANDLE h, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

struct winFiles final : Files {
  bool read(const std::filesystem::path& p, std::string& out) override {
    // Share everything, so that a reader elsewhere (an editor, a virus scanner, GDI holding a
    // font) can neither make the file look missing nor keep it from being read.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h, buf, DWORD(sizeof buf), &got, nullptr)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      out.append(buf, got);
    }
    CloseHandle(h);
    return ok;
  }

  std::optional<std::uintmax_t> size(const std::filesystem::path& p) override {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (std::uintmax_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  }

  bool writeDurably(const std::filesystem::path& p, std::string_view bytes) override {
    // A leftover from a crash may carry attributes that CREATE_ALWAYS refuses; start afresh.
    DeleteFileW(p.c_str());
    HANDLE h =
        CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = writeAll(h, bytes);
    if (ok && !FlushFileBuffers(h)) ok = false;
    if (!CloseHandle(h)) ok = false;
    return ok;
  }

  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  void remove(const std::filesystem::path& p) override { DeleteFileW(p.c_str()); }

  created createNew(const std::filesystem::path& p, std::string_view bytes, std::string& error) override {
    // CREATE_NEW: a file that appears between the existence check and the write is never
    // overwritten.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return created::kTaken;
      error = "open " + text::pathUtf8(p) + ": " + lastErrorText(code);
      return created::kFailed;
    }
    if (!writeAll(h, bytes)) {
      error = "write " + text::pathUtf8(p) + ": " + lastErrorText(GetLastError());
      CloseHandle(h);
      DeleteFileW(p.c_str());
      return created::kFailed;
    }
    CloseHandle(h);
    return created::kWritten;
  }

  created moveNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing to is refused, never replaced.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return created::kWritten;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? created::kTaken : created::kFailed;
  }
};

}  // namespace

Files& systemFiles() {
  static winFiles files;
  return files;
}

std::filesystem::path environmentPath(const char* name) {
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(wide.c_str(), buf, DWORD(std::size(buf)));
  if (n == 0) return {};
  if (n < std::size(buf)) return std::filesystem::path(std::wstring(buf, n));
  std::wstring big(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), big.data(), n);
  big.resize(n);
  return big;
}

}  // namespace disk
