// The low-level keyboard hook on its own thread, and the watchdog that puts it back when the
// system has removed it.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "typing/hook.h"
#include "typing/inject.h"
#include "typing/key_handler.h"

namespace typing {
namespace {

std::atomic<HHOOK> hookHandle{nullptr};
std::atomic<HHOOK> mouseHandle{nullptr};
std::atomic<bool> clicked{false};
std::atomic<void (*)()> pressListener{nullptr};
std::atomic<DWORD> hookThreadId{0};
// GetTickCount when the hook procedure last ran for any event; read by the watchdog.
std::atomic<DWORD> lastHookTick{0};

// Thread message to the hook thread: take the hook off and set it again.
constexpr UINT kWmReinstall = WM_APP + 0x40;
// A key with no meaning on any keyboard; its injected key-up is the watchdog's probe.
constexpr WORD kProbeKey = 0xFF;

LRESULT CALLBACK kbProc(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* ev = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    lastHookTick.store(GetTickCount(), std::memory_order_relaxed);
    // Injected events re-enter the hook from inside our own SendInput while the key handler holds
    // its lock, so they are let through before anything that could take it.
    const bool injected = (ev->flags & LLKHF_INJECTED) != 0 || ev->dwExtraInfo == kInjectionTag;
    if (!injected && handleKey(ev->vkCode, static_cast<std::uint32_t>(message))) return 1;
  }
  return CallNextHookEx(hookHandle.load(std::memory_order_relaxed), code, message, lParam);
}

// Any press moves the caret or the focus as far as the key handler knows: the word ends. Injected
// presses count too (other programs' clicks move the caret as well); this program sends none.
LRESULT CALLBACK mouseProc(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_XBUTTONDOWN:
        clicked.store(true, std::memory_order_relaxed);
        if (void (*tell)() = pressListener.load(std::memory_order_relaxed)) tell();
        break;
      default: break;
    }
  }
  return CallNextHookEx(mouseHandle.load(std::memory_order_relaxed), code, message, lParam);
}

HHOOK setHook() { return SetWindowsHookExW(WH_KEYBOARD_LL, kbProc, GetModuleHandleW(nullptr), 0); }
HHOOK setMouseHook() { return SetWindowsHookExW(WH_MOUSE_LL, mouseProc, GetModuleHandleW(nullptr), 0); }

void hookThread(std::promise<bool> answer) {
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
  hookThreadId.store(GetCurrentThreadId());
  HHOOK h = setHook();
  hookHandle.store(h);
  lastHookTick.store(GetTickCount());
  if (h) mouseHandle.store(setMouseHook());
  answer.set_value(h != nullptr);
  if (!h) return;
  // The system calls kbProc from inside GetMessageW; the only message of our own is the
  // watchdog's request to reinstall.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.hwnd == nullptr && m.message == kWmReinstall) {
      UnhookWindowsHookEx(hookHandle.load());  // fails harmlessly when the system removed it
      HHOOK again = setHook();
      if (again) hookHandle.store(again);
      if (HHOOK m = mouseHandle.exchange(nullptr)) UnhookWindowsHookEx(m);
      mouseHandle.store(setMouseHook());
      lastHookTick.store(GetTickCount());
    }
  }
}

bool sendProbe() {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = kProbeKey;
  in.ki.dwFlags = KEYEVENTF_KEYUP;
  in.ki.dwExtraInfo = static_cast<ULONG_PTR>(kInjectionTag);
  return SendInput(1, &in, sizeof in) == 1;
}

void watchdogLoop() {
  hookWatch st;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    LASTINPUTINFO li{};
    li.cbSize = sizeof li;
    if (!GetLastInputInfo(&li)) continue;
    const DWORD now = GetTickCount();
    switch (hookWatchStep(st, now, li.dwTime, lastHookTick.load(std::memory_order_relaxed))) {
      case hookAction::kNone: break;
      case hookAction::kProbe:
        if (!sendProbe()) hookProbeFailed(st);
        break;
      case hookAction::kReinstall:
        lastHookTick.store(now);
        PostThreadMessageW(hookThreadId.load(), kWmReinstall, 0, 0);
        break;
    }
  }
}

}  // namespace

bool mouseHooked() { return mouseHandle.load(std::memory_order_relaxed) != nullptr; }
bool takeClick() { return clicked.exchange(false, std::memory_order_relaxed); }
void onPress(void (*listener)()) { pressListener.store(listener); }

bool installHooks() {
  std::promise<bool> answer;
  std::future<bool> installed = answer.get_future();
  std::thread(hookThread, std::move(answer)).detach();
  if (!installed.get()) return false;
  std::thread(watchdogLoop).detach();
  return true;
}

}  // namespace typing
