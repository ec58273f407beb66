// The key handler's and the injectors' questions to Win32, answered one call each.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "typing/async_keys.h"
#include "typing/desktop.h"
#include "typing/hook.h"
#include "typing/output_form.h"
#include "typing/uia_win.h"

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

bool classIs(HWND h, std::initializer_list<const wchar_t*> names) {
  wchar_t name[64];
  const int n = GetClassNameW(h, name, 64);
  if (n <= 0) return false;
  for (const wchar_t* want : names)
    if (CompareStringOrdinal(name, n, want, -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

// The integrity level of a process token (its mandatory label's last sub-authority); -1 when it
// cannot be read.
long integrityOf(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return -1;
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) return -1;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? -1 : long(*GetSidSubAuthority(sid, count - 1));
}

long ownIntegrity() {
  static const long level = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -1L;
    const long l = integrityOf(token);
    CloseHandle(token);
    return l;
  }();
  return level;
}

// The process behind the window in front. A process that cannot be opened for a query is one a
// process of our integrity may not touch, and neither may our injected keys.
targetKind describe(HWND w) {
  targetKind k;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  k.process = pid;
  // The system's console window and Wine's take no Unicode key events.
  k.console = classIs(w, {L"ConsoleWindowClass", L"WineConsoleClass"});
  if (pid == 0) return k;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    k.elevated = true;
    return k;
  }
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    const long theirs = integrityOf(token), ours = ownIntegrity();
    k.elevated = theirs > ours && ours >= 0;
    CloseHandle(token);
  }
  wchar_t path[MAX_PATH];
  DWORD n = MAX_PATH;
  if (QueryFullProcessImageNameW(process, 0, path, &n)) {
    DWORD b = n;
    while (b > 0 && path[b - 1] != L'\\' && path[b - 1] != L'/') --b;
    k.exeName = utf8Of(path + b, n - b);
  }
  CloseHandle(process);
  return k;
}

struct winDesktop final : Desktop {
  explicit winDesktop(std::function<Window()> t) : tray(std::move(t)) {}
  std::function<Window()> tray;

  Window caretOwner(Window w, GUITHREADINFO& info) {
    const DWORD thread = GetWindowThreadProcessId(hwnd(w), nullptr);
    if (thread == 0) return 0;
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return 0;
    return number(info.hwndCaret);
  }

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
  std::size_t send(const std::vector<input>& batch) override {
    if (batch.empty()) return 0;
    // Key strokes carry the scan code of their key in the layout of the window in front, as a
    // keyboard's would; some programs read only that.
    const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    std::vector<INPUT> records(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      INPUT& r = records[i];
      r.type = batch[i].typ;
      r.ki.wVk = batch[i].vk;
      r.ki.wScan = batch[i].scan;
      if (!(batch[i].flags & kUnicodeFlag) && batch[i].scan == 0)
        r.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(batch[i].vk, MAPVK_VK_TO_VSC, layout));
      r.ki.dwFlags = batch[i].flags;
      r.ki.time = batch[i].time;
      r.ki.dwExtraInfo = static_cast<ULONG_PTR>(batch[i].extra);
    }
    return SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
  }
  bool clickedSinceLastKey() override {
    if (mouseHooked()) return takeClick();
    // Without the mouse hook only a button's own state tells, and touch and pen taps go unseen.
    bool clicked = false;
    for (int b : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
      if (asyncKeys().take(b, static_cast<std::uint16_t>(GetAsyncKeyState(b))) & 0x8001) clicked = true;
    return clicked;
  }
  caretSpot caret(Window w) override {
    GUITHREADINFO info{};
    const Window owner = caretOwner(w, info);
    if (owner == 0) return {};
    return {true, owner, info.rcCaret.left, info.rcCaret.top};
  }
  targetKind targetOf(Window w) override { return describe(hwnd(w)); }
  bool password(Window, Window focus) override {
    if (focus == 0) return false;
    // The style is read from the window's own memory: no message reaches the application.
    if (classIs(hwnd(focus), {L"Edit", L"RichEdit20W", L"RichEdit50W", L"RICHEDIT60W"}) &&
        (GetWindowLongPtrW(hwnd(focus), GWL_STYLE) & ES_PASSWORD) != 0)
      return true;
    return uiaPasswordFocus().load(std::memory_order_relaxed) == focus;
  }
  char16_t keyText(std::uint32_t vkCode, bool shift, Layout layout) override {
    const HKL hkl = reinterpret_cast<HKL>(layout);
    BYTE keys[256] = {};
    if (shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    wchar_t out[4] = {};
    const UINT scan = MapVirtualKeyExW(vkCode, MAPVK_VK_TO_VSC, hkl);
    // Flag 4 leaves the keyboard state alone, so a dead key the user pressed before still waits.
    const int n = ToUnicodeEx(vkCode, scan, keys, out, 4, 4, hkl);
    return n == 1 || n == -1 ? char16_t(out[0]) : char16_t(0);
  }
  bool exists(Window w) override { return IsWindow(hwnd(w)) != FALSE; }
  bool minimised(Window w) override { return IsIconic(hwnd(w)) != FALSE; }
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
