// Output-form detection's questions to Win32: processes, executables and their version blocks,
// window titles and classes.
#include <windows.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "typing/async_keys.h"
#include "typing/output_form.h"
#include "typing/uia_win.h"

namespace typing {
namespace {

HWND hwnd(Window w) { return reinterpret_cast<HWND>(w); }

// version.dll is not linked: its three functions are looked up once, on first use.
struct versionApi {
  using versionSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using versionInfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using versionQueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  versionSizeFn size = nullptr;
  versionInfoFn info = nullptr;
  versionQueryFn query = nullptr;
  versionApi() {
    HMODULE m = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return;
    size = reinterpret_cast<versionSizeFn>(
        reinterpret_cast<void*>(GetProcAddress(m, "GetFileVersionInfoSizeW")));
    info = reinterpret_cast<versionInfoFn>(reinterpret_cast<void*>(GetProcAddress(m, "GetFileVersionInfoW")));
    query = reinterpret_cast<versionQueryFn>(reinterpret_cast<void*>(GetProcAddress(m, "VerQueryValueW")));
  }
  bool ok() const { return size && info && query; }
};

int fileMajorVersion(const wchar_t* path) {
  static const versionApi api;
  if (!api.ok()) return 0;
  DWORD ignored = 0;
  DWORD size = api.size(path, &ignored);
  if (size == 0) return 0;
  std::vector<unsigned char> block(size);
  if (!api.info(path, 0, size, block.data())) return 0;
  void* root = nullptr;
  UINT len = 0;
  if (!api.query(block.data(), L"\\", &root, &len) || !root) return 0;
  return majorVersion(root, len);
}

struct winFormSystem final : FormSystem {
  std::uint32_t processOf(Window w) override {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd(w), &pid);
    return pid;
  }
  exeInfo exeAndVersion(Window w) override { return typing::exeAndVersion(w); }
  void background(std::function<void()> task) override {
    try {
      std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
      // No thread to learn with: the process stays without a rule, as one that cannot be opened.
    }
  }
  std::string windowTitle(Window w) override { return typing::windowTitle(w); }
  std::string className(Window w) override { return typing::className(w); }
  Window trayWindow() override {
    const ownWindows& own = ownWindowLinks();
    return own.tray ? own.tray() : 0;
  }
  Window switchWindow() override {
    const ownWindows& own = ownWindowLinks();
    return own.switcher ? own.switcher() : 0;
  }
  bool mouseButtonDown() override {
    // Through the shared memory: a click seen here must still reset the word being typed.
    const bool left = asyncKeys().held(VK_LBUTTON, static_cast<std::uint16_t>(GetAsyncKeyState(VK_LBUTTON)));
    const bool right = asyncKeys().held(VK_RBUTTON, static_cast<std::uint16_t>(GetAsyncKeyState(VK_RBUTTON)));
    return left || right;
  }
  std::int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void refreshTray() override {
    if (Window tray = trayWindow()) PostMessageW(hwnd(tray), 0x8002, 0, 0);  // WM_APP_REFRESH
  }
  std::uint64_t processStart(std::uint32_t pid) override {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    // A handle keeps the process's record, so an ended process still answers: it counts as gone.
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    if (!ok || !running) return 0;
    return (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
};

}  // namespace

FormSystem& windowsFormSystem() {
  static winFormSystem sys;
  return sys;
}

std::string windowTitle(Window w) {
  wchar_t buf[256];
  int n = InternalGetWindowText(hwnd(w), buf, 256);
  return n > 0 ? utf8Of(buf, std::size_t(n)) : std::string();
}

std::string className(Window w) {
  wchar_t buf[128];
  int n = GetClassNameW(hwnd(w), buf, 128);
  return n > 0 ? utf8Of(buf, std::size_t(n)) : std::string();
}

exeInfo exeAndVersion(Window w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd(w), &pid);
  if (pid == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {"", 0, pid};
  wchar_t path[520];
  DWORD len = 520;
  BOOL ok = QueryFullProcessImageNameW(process, 0, path, &len);
  CloseHandle(process);
  if (!ok || len == 0) return {"", 0, pid};
  // Lower-case the whole name here, so that letters beyond ASCII compare as the system does.
  CharLowerBuffW(path, len);
  return {exeFileName(utf8Of(path, len)), fileMajorVersion(path), pid};
}

}  // namespace typing
