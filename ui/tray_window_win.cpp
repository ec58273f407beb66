// The tray window and its thread. The window is a hidden top-level window of the class
// "QOLUTrayWindow" titled "QOLU by Vant Sila": top-level rather than message-only, so that hot
// keys, broadcasts and the foreground watcher's own-window check all see it. It owns the tray
// icon, its menu and its balloons; the menu's model and texts are tray_menu.cpp's.
#include <winsock2.h>  // before windows.h: the server headers need the second version
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "mobile/learn_store.h"
#include "ui/login.h"
#include "state/settings.h"
#include "state/state.h"
#include "base/u16.h"
#include "state/engine.h"
#include "server/api.h"
#include "server/window.h"
#include "typing/hook.h"
#include "state/keys_state.h"
#include "typing/output_form.h"
#include "ui/strip.h"
#include "ui/switch.h"
#include "ui/tray_menu.h"
#include "ui/tray_window.h"

namespace ui {
namespace {

static_assert(sizeof(NOTIFYICONDATAW{}.szTip) == sizeof(trayTexts{}.tip), "the tooltip field's size");
static_assert(sizeof(NOTIFYICONDATAW{}.szInfoTitle) == sizeof(balloonTexts{}.title),
              "the balloon title's size");
static_assert(sizeof(NOTIFYICONDATAW{}.szInfo) == sizeof(balloonTexts{}.text), "the balloon text's size");

std::atomic<HWND> gTray{nullptr};
// Loaded and read on the tray thread only.
HICON gIconOn = nullptr;
HICON gIconOff = nullptr;
noticeBox gNotices;
stepAsideNotices gStepAside;
// Explorer sends it to every top-level window when it (re)starts; the icon must then be added
// again.
UINT gTaskbarCreated = 0;

constexpr UINT kIconId = 1;

LPCWSTR wide(const std::unique_ptr<char16_t[]>& s) { return s ? reinterpret_cast<LPCWSTR>(s.get()) : L""; }

std::string trayTipText() {
  tipState t;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    t.on = app::state.keysOn;
    t.lang = app::state.keysLang;
    t.mode = app::state.keysMode;
  }
  t.autoOldKn = app::autoOldKn.load() != 0;
  t.autoOldDev = app::autoOldDev.load() != 0;
  return trayTip(t);
}

HICON currentTrayIcon() {
  bool on;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    on = app::state.keysOn;
  }
  return on || !gIconOff ? gIconOn : gIconOff;
}

NOTIFYICONDATAW iconRecord(UINT flags) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = gTray.load();
  nid.uID = kIconId;
  nid.uFlags = flags;
  return nid;
}

void showIcon(DWORD how) {
  NOTIFYICONDATAW nid = iconRecord(how == NIM_ADD ? NIF_MESSAGE | NIF_ICON | NIF_TIP : NIF_ICON | NIF_TIP);
  nid.uCallbackMessage = WM_APP_TRAY;
  nid.hIcon = currentTrayIcon();
  const trayTexts t = tipFields(trayTipText());
  static_assert(sizeof nid.szTip == sizeof t.tip);
  std::memcpy(nid.szTip, t.tip, sizeof t.tip);
  Shell_NotifyIconW(how, &nid);
}

void showNotice() {
  const std::optional<notice> n = gNotices.take();
  if (!n) return;
  NOTIFYICONDATAW nid = iconRecord(NIF_INFO);
  const balloonTexts b = balloonFields(*n);
  std::memcpy(nid.szInfoTitle, b.title, sizeof b.title);
  std::memcpy(nid.szInfo, b.text, sizeof b.text);
  nid.dwInfoFlags = NIIF_NOSOUND;
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

// Start-up copies both files from the embedded assets into the data folder.
HICON loadIcon(const char* name, int size) {
  const std::filesystem::path p = app::dataDir() / name;
  return static_cast<HICON>(LoadImageW(nullptr, p.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

trayLinks programLinks();

// Toggles typing on a task of its own: setKeysMode takes stateLock, saves and broadcasts, and the
// tray thread must never wait for any of that.
void toggleTyping(WPARAM id) {
  bool target;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    target = !app::state.keysOn;
  }
  std::thread([target, id] { hotkeyCommand(int(id), target, programLinks()); }).detach();
}

trayLinks programLinks() {
  trayLinks l;
  l.setKeysMode = [](std::optional<bool> on, std::string lang, std::string mode) {
    const nlohmann::ordered_json m = typing::setKeysMode(on, lang, mode);
    return keysResult{m.value("on", false), m.value("lang", std::string())};
  };
  l.setEngine = [](std::string engine) { typing::setEngine(engine); };
  l.setOpts = [](std::optional<bool> showSwitch, std::optional<bool> autoOn, std::optional<bool> login) {
    server::setOpts(showSwitch, autoOn, login);
  };
  l.setShowStrip = [](bool show) {
    server::setOpts(std::nullopt, std::nullopt, std::nullopt, std::nullopt, show);
  };
  l.makeShortcuts = app::makeShortcuts;
  l.setExcluded = [](std::string exe, bool excluded) {
    std::vector<std::string> names;
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      names = app::state.exclude;
    }
    if (excluded) {
      names.push_back(exe);
    } else {
      std::erase_if(names, [&](const std::string& n) { return text::sameIgnoringCase(n, exe); });
    }
    // Saves, refreshes the tray and tells the pages, as a change from the Settings tab does.
    server::setOpts(std::nullopt, std::nullopt, std::nullopt, names);
  };
  l.notify = notify;
  l.showWindow = [] { server::showWindow(); };
  l.closeAppWindow = server::closeAppWindow;
  l.quitApp = quitApp;
  return l;
}

HMENU buildMenu(const std::vector<menuItem>& items) {
  HMENU m = CreatePopupMenu();
  for (const menuItem& it : items) {
    const auto label = text::u16(it.text);
    if (it.separator()) {
      AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    } else if (!it.sub.empty()) {
      AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(buildMenu(it.sub)), wide(label));
    } else {
      AppendMenuW(m, MF_STRING | (it.checked ? MF_CHECKED : MF_UNCHECKED), UINT_PTR(it.id), wide(label));
    }
  }
  return m;
}

LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_HOTKEY:
      if (wp == kHotkeyAltShiftT || wp == kHotkeyScrollLock) toggleTyping(wp);
      return 0;
    case WM_APP_TRAY:
      switch (LOWORD(lp)) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP: showTrayMenu(); break;
        case WM_LBUTTONUP: std::thread([] { server::showWindow(); }).detach(); break;
        default: break;
      }
      return 0;
    case WM_APP_REFRESH:
      refreshSwitch();
      refreshStrip();
      showIcon(NIM_MODIFY);
      return 0;
    case WM_APP_QUIT: {
      NOTIFYICONDATAW nid = iconRecord(0);
      Shell_NotifyIconW(NIM_DELETE, &nid);
      PostQuitMessage(0);
      return 0;
    }
    case WM_APP_NOTICE: showNotice(); return 0;
    default:
      if (gTaskbarCreated != 0 && msg == gTaskbarCreated) {
        showIcon(NIM_ADD);
        return 0;
      }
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
  if (HWND h = gTray.load()) PostMessageW(h, WM_APP_REFRESH, 0, 0);
}

void notify(const std::string& title, const std::string& text) {
  gNotices.put({title, text});
  if (HWND h = gTray.load()) PostMessageW(h, WM_APP_NOTICE, 0, 0);
}

void stepAside(int reason, const std::string& exe) {
  if (std::optional<notice> n = gStepAside.noticeFor(reason, exe)) notify(n->title, n->text);
}

void quitApp() {
  if (HWND h = gTray.load()) {
    PostMessageW(h, WM_APP_QUIT, 0, 0);
    return;
  }
  mobile::flushMainLearnt();
  ExitProcess(0);
}

void showTrayMenu() {
  const HWND tray = gTray.load();
  if (!tray) return;
  menuSnapshot s;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    s.on = app::state.keysOn;
    s.lang = app::state.keysLang;
    s.mode = app::state.keysMode;
    s.showSwitch = app::state.showSwitch;
    s.showStrip = app::state.showStrip;
    s.autoOn = app::state.autoOn;
  }
  s.engine = std::string(app::currentEngine());
  s.login = app::loginGet();
  if (const typing::Window last = typing::lastTarget.load()) {
    s.lastExe = typing::exeAndVersion(last).name;
    s.lastExcluded = !s.lastExe.empty() && app::isExcluded(s.lastExe);
  }

  HMENU menu = buildMenu(trayMenu(s));
  POINT at{};
  GetCursorPos(&at);
  // Without being the foreground window the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(tray);
  const int id = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, tray, nullptr));
  PostMessageW(tray, WM_NULL, 0, 0);
  DestroyMenu(menu);

  if (!isTrayCommand(id)) return;
  if (runsOnTrayThread(id)) {
    trayCommand(id, s, programLinks());
  } else {
    std::thread([id, s] { trayCommand(id, s, programLinks()); }).detach();
  }
}

int runGUI() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  gTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  gTray.store(createTrayWindow(inst));

  int size = GetSystemMetrics(SM_CXSMICON);
  if (size <= 0) size = 16;
  gIconOn = loadIcon("qolu.ico", size);
  gIconOff = loadIcon("qolu-off.ico", size);
  showIcon(NIM_ADD);
  // A notice given before the window existed (a settings file that could not be read) shows now.
  PostMessageW(gTray.load(), WM_APP_NOTICE, 0, 0);

  // Taken by another program: no Alt+Shift+T, Scroll Lock still toggles through the hook.
  RegisterHotKey(gTray.load(), kHotkeyAltShiftT, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'T');
  if (!typing::installHooks()) {
    app::hooksAvailable.store(false);
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysOn = false;
    typing::hookSet(false, "", "");
  }
  createSwitch();
  createStrip();
  typing::watchForeground();  // its events and its poll timer arrive through this thread's loop

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // Other tasks may still be running; the process ends here without tearing down what they use.
  // Only the learnt words wait for a quiet second before they are written, so they go now.
  mobile::flushMainLearnt();
  ExitProcess(0);
}

}  // namespace ui
