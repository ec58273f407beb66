// The key handler's and the injectors' questions to Win32, answered one call each.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "typing/async_keys.h"
#include "typing/desktop.h"
#include "typing/output_form.h"

namespace typing {
namespace {

// The event lists are built in the portable record; it must match the system's field for field.
static_assert(sizeof(INPUT) == 40, "the keyboard INPUT record is 40 bytes on x64");
static_assert(offsetof(INPUT, ki) == 8 && offsetof(KEYBDINPUT, wVk) == 0 &&
                  offsetof(KEYBDINPUT, wScan) == 2 && offsetof(KEYBDINPUT, dwFlags) == 4 &&
                  offsetof(KEYBDINPUT, time) == 8 && offsetof(KEYBDINPUT, dwExtraInfo) == 16,
              "the keyboard INPUT fields sit where the event record expects them");
static_assert(sizeof(GUITHREADINFO) == 72, "GetGUIThreadInfo takes a 72-byte record");
static_assert(KEYEVENTF_KEYUP == kKeyUpFlag && KEYEVENTF_UNICODE == kUnicodeFlag);

HWND hwnd(Window w) { return reinterpret_cast<HWND>(w); }
Window number(HWND h) { return reinterpret_cast<Window>(h); }

struct winDesktop final : Desktop {
  explicit winDesktop(std::function<Window()> t) : tray(std::move(t)) {}
  std::function<Window()> tray;

  std::uint16_t asyncKeyState(int vkCode) override {
    return asyncKeys().take(vkCode, static_cast<std::uint16_t>(GetAsyncKeyState(vkCode)));
  }
  bool capsLockOn() override { return (GetKeyState(VK_CAPITAL) & 1) != 0; }
  Window foreground() override { return number(GetForegroundWindow()); }
  Window focusOf(Window w) override {
    // Thread 0 would mean the foreground thread: a window without a thread has no focus.
    const DWORD thread = GetWindowThreadProcessId(hwnd(w), nullptr);
    if (thread == 0) return 0;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return 0;
    return number(info.hwndFocus);
  }
  std::string title(Window w) override { return windowTitle(w); }
  void postToTray(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    const Window t = tray ? tray() : 0;
    if (t != 0) PostMessageW(hwnd(t), message, wParam, lParam);
  }
  void send(const std::vector<input>& batch) override {
    if (batch.empty()) return;
    std::vector<INPUT> records(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      INPUT& r = records[i];
      r.type = batch[i].typ;
      r.ki.wVk = batch[i].vk;
      r.ki.wScan = batch[i].scan;
      r.ki.dwFlags = batch[i].flags;
      r.ki.time = batch[i].time;
      r.ki.dwExtraInfo = static_cast<ULONG_PTR>(batch[i].extra);
    }
    SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
  }
  Layout keyboardLayout(Window w) override {
    return reinterpret_cast<Layout>(GetKeyboardLayout(GetWindowThreadProcessId(hwnd(w), nullptr)));
  }
  std::int16_t vkKeyScan(char16_t c, Layout layout) override {
    return VkKeyScanExW(static_cast<WCHAR>(c), reinterpret_cast<HKL>(layout));
  }
  std::uint32_t currentThread() override { return GetCurrentThreadId(); }
  std::uint32_t threadOf(Window w) override { return GetWindowThreadProcessId(hwnd(w), nullptr); }
  void attachInput(std::uint32_t from, std::uint32_t to, bool attach) override {
    AttachThreadInput(from, to, attach ? TRUE : FALSE);
  }
  void bringToTop(Window w) override { BringWindowToTop(hwnd(w)); }
  void setForeground(Window w) override { SetForegroundWindow(hwnd(w)); }
  void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

std::unique_ptr<Desktop> windowsDesktop(std::function<Window()> trayWindow) {
  return std::make_unique<winDesktop>(std::move(trayWindow));
}

}  // namespace typing
