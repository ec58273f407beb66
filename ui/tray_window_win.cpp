// The tray window and its thread. The window is a hidden top-level window of the class
// "QOLUTrayWindow" titled "QOLU by Vant Sila": top-level rather than message-only, so that hot
// keys, broadcasts and the foreground watcher's own-window check all see it.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/state.h"
#include "typing/hook.h"
#include "typing/keys_state.h"
#include "typing/output_form.h"
#include "ui/tray_window.h"

namespace ui {
namespace {

std::atomic<HWND> gTray{nullptr};

constexpr int hotkeyAltShiftT = 1;  // registered here
constexpr int hotkeyScrollLock = 2; // posted by the key handler

// Toggles typing on a task of its own: setKeysMode takes stateLock, saves and broadcasts, and the
// tray thread must never wait for any of that.
void toggleTyping(WPARAM id) {
  bool target;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    target = !app::state.keysOn;
  }
  std::thread([target, id] {
    typing::setKeysMode(target, "", "");
    // The Alt+Shift+T notice ("Typing … in every app" / "Typing in every app is off") is shown
    // here once the tray icon and its notices exist; Scroll Lock toggles silently.
    (void)id;
  }).detach();
}

LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_HOTKEY:
      if (wp == hotkeyAltShiftT || wp == hotkeyScrollLock) toggleTyping(wp);
      return 0;
    case wmAppRefresh:
      // The tray icon, its tooltip and the switch are redrawn here once they exist.
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

HWND createTrayWindow(HINSTANCE inst) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = wndProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"QOLUTrayWindow";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"QOLUTrayWindow", L"QOLU by Vant Sila", 0, 0, 0, 0, 0, nullptr, nullptr, inst,
                         nullptr);
}

}  // namespace

std::uintptr_t trayWindow() { return reinterpret_cast<std::uintptr_t>(gTray.load()); }

void trayRefresh() {
  if (HWND h = gTray.load()) PostMessageW(h, wmAppRefresh, 0, 0);
}

int runGUI() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  gTray.store(createTrayWindow(inst));
  // Taken by another program: no Alt+Shift+T, Scroll Lock still toggles through the hook.
  RegisterHotKey(gTray.load(), hotkeyAltShiftT, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'T');
  if (!typing::installHooks()) {
    app::hooksAvailable.store(false);
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysOn = false;
    typing::hookSet(false, "", "");
  }
  typing::watchForeground();  // its events and its poll timer arrive through this thread's loop
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

}  // namespace ui
