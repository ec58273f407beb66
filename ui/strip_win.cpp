// The candidate strip as a Win32 window: a small topmost popup of the class "QOLUStrip" on the
// tray thread that is never activated, so the application keeps the keyboard focus. The key
// handler's links only put a request in the queue and post one message; ranking, measuring and
// painting happen here. Its window text names the candidates, for screen readers.
#include <windows.h>
#include <usp10.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/u16.h"
#include "state/state.h"
#include "ui/strip.h"
#include "ui/strip_uia_win.h"

namespace ui {
namespace {

constexpr UINT_PTR kWatchTimer = 1;
// While the strip shows, the foreground window and the mouse buttons are looked at this often:
// Wine sends no foreground event, and a click anywhere ends the word.
constexpr UINT kWatchMs = 30;
constexpr COLORREF kBack = RGB(0xFC, 0xFC, 0xFC), kFrame = RGB(0x9A, 0xA4, 0xB1),
                   kFirst = RGB(0xDC, 0xEA, 0xFB), kNumber = RGB(0x5A, 0x6B, 0x80),
                   kText = RGB(0x10, 0x10, 0x10);

std::atomic<HWND> gStrip{nullptr};
// Whether the strip may show: its setting and typing are both on. Read by the hook's thread.
std::atomic<bool> gOn{false};
stripQueue gQueue;
typing::stripBoard gBoard;
stripCandidates gCandidatesFor;  // set before the hook runs, read on the tray thread

// The tray thread's alone: what is on screen.
std::vector<std::u16string> gShown;
stripLayout gLayout;
HFONT gFont = nullptr;
HWND gWordWindow = nullptr;
std::optional<stripRect> gAnchor;  // the caret the strip was placed against
stripCarets gCarets;               // UI Automation's answers for programs without a Win32 caret
stripMetrics gMetrics;
std::map<std::pair<std::wstring, int>, HFONT> gFonts;  // by family and pixel height
std::map<std::wstring, bool> gHasFamily;

bool wantStrip() {
  std::lock_guard<std::mutex> lock(app::stateLock);
  return app::state.showStrip && app::state.keysOn;
}

std::wstring wide(std::string_view s) {
  const std::u16string w = text::toUtf16(s);
  return std::wstring(w.begin(), w.end());
}

int CALLBACK familyFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool hasFamily(HDC dc, const std::wstring& name) {
  if (auto it = gHasFamily.find(name); it != gHasFamily.end()) return it->second;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, name.c_str(), LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, familyFound, reinterpret_cast<LPARAM>(&found), 0);
  return gHasFamily[name] = found;
}

// The first family of the language's list that the system has, at px pixels.
HFONT fontFor(HDC dc, std::string_view lang, int px) {
  std::wstring face = L"Segoe UI";
  for (std::string_view f : stripFontFaces(lang)) {
    if (hasFamily(dc, wide(f))) {
      face = wide(f);
      break;
    }
  }
  HFONT& font = gFonts[{face, px}];
  if (!font) {
    font = CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face.c_str());
  }
  return font;
}

// Measured and drawn through Uniscribe, which shapes the script's conjuncts (a plain extent
// sums the unshaped letters) and falls back to a font that has them when the chosen one lacks
// some. Empty when it cannot analyse the text.
SCRIPT_STRING_ANALYSIS analyse(HDC dc, const std::u16string& s) {
  SCRIPT_STRING_ANALYSIS ssa = nullptr;
  if (s.empty() || ScriptStringAnalyse(dc, s.c_str(), int(s.size()), int(s.size()) * 3 / 2 + 16, -1,
                                       SSA_GLYPHS | SSA_FALLBACK, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &ssa) != S_OK) {
    return nullptr;
  }
  return ssa;
}

int textWidth(HDC dc, const std::u16string& s) {
  SCRIPT_STRING_ANALYSIS ssa = analyse(dc, s);
  if (!ssa) {
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.c_str()), int(s.size()), &size);
    return int(size.cx);
  }
  const SIZE* size = ScriptString_pSize(ssa);
  const int w = size ? int(size->cx) : 0;
  ScriptStringFree(&ssa);
  return w;
}

void drawText(HDC dc, const std::u16string& s, int x, int y) {
  SCRIPT_STRING_ANALYSIS ssa = analyse(dc, s);
  if (!ssa) {
    TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(s.c_str()), int(s.size()));
    return;
  }
  ScriptStringOut(ssa, x, y, 0, nullptr, 0, 0, FALSE);
  ScriptStringFree(&ssa);
}

// GetDpiForMonitor (Windows 8.1 on) for the caret's monitor, else the window's or the screen's.
int dpiAt(HMONITOR mon) {
  using forMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<forMonitor>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (get && mon && get(mon, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && x > 0) return int(x);
  using forWindow = UINT(WINAPI*)(HWND);
  static const auto win = reinterpret_cast<forWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (win && gStrip.load()) {
    if (const UINT d = win(gStrip.load())) return int(d);
  }
  int dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

// Settings > Accessibility > Text size; read at each showing, so a change takes effect at once.
int textScale() {
  DWORD value = 0, size = sizeof value;
  const bool present =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                   RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
  return textScalePercent(value, present);
}

stripRect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// What the window in front tells of its caret: its thread's caret in screen pixels, the focused
// control's rectangle, and that control (the window in front when it has none).
struct caretLook {
  std::optional<stripRect> caret, focus;
  std::uintptr_t focusWindow = 0;
};

caretLook lookAt(HWND front) {
  caretLook look;
  GUITHREADINFO gti{};
  gti.cbSize = sizeof gti;
  if (!front || !GetGUIThreadInfo(GetWindowThreadProcessId(front, nullptr), &gti)) return look;
  if (gti.hwndCaret) {
    POINT pts[2] = {{gti.rcCaret.left, gti.rcCaret.top}, {gti.rcCaret.right, gti.rcCaret.bottom}};
    MapWindowPoints(gti.hwndCaret, nullptr, pts, 2);
    if (pts[1].y > pts[0].y) look.caret = stripRect{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  }
  const HWND f = gti.hwndFocus ? gti.hwndFocus : front;
  look.focusWindow = reinterpret_cast<std::uintptr_t>(f);
  RECT r{};
  if (GetWindowRect(f, &r)) look.focus = rectOf(r);
  return look;
}

// Puts the strip, already sized, against a caret.
void placeAt(const stripRect& anchor) {
  gAnchor = anchor;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromPoint({anchor.left, anchor.bottom}, MONITOR_DEFAULTTONEAREST), &mi);
  const stripPoint at = placeStrip(anchor, gLayout.w, gLayout.h, rectOf(mi.rcWork), gMetrics.caretGap);
  SetWindowPos(gStrip.load(), HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
}

void hideStrip() {
  const HWND h = gStrip.load();
  if (!h) return;
  KillTimer(h, kWatchTimer);
  ShowWindow(h, SW_HIDE);
  gWordWindow = nullptr;
  gAnchor.reset();
  gCarets.hidden();
}

void showStrip(const typing::stripWord& word, const std::vector<std::string>& cands) {
  const HWND h = gStrip.load();
  if (!h) return;
  const HWND front = reinterpret_cast<HWND>(word.window);
  const caretLook look = lookAt(front ? front : GetForegroundWindow());
  // Without a Win32 caret: near the focused window, or where UI Automation last put this word's
  // caret, until the worker's answer moves it.
  const stripCarets::plan uia = gCarets.showing(word.word, look.focusWindow, look.caret.has_value());
  const std::optional<stripRect> anchor = stripAnchor(look.caret, uia.uia, look.focus);
  if (!anchor) {
    gBoard.clear();
    hideStrip();
    return;
  }
  const HMONITOR mon = MonitorFromPoint({anchor->left, anchor->bottom}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(mon, &mi);
  const stripMetrics m = stripScale(dpiAt(mon), textScale());

  HDC dc = GetDC(h);
  gFont = fontFor(dc, word.lang, m.fontPx);
  const HGDIOBJ old = SelectObject(dc, gFont);
  gShown.clear();
  std::vector<int> widths;
  for (const std::string& c : cands) {
    gShown.push_back(text::toUtf16(c));
    widths.push_back(textWidth(dc, gShown.back()));
  }
  int numberWidth = 0;
  for (char16_t d = u'1'; d <= u'8'; ++d)
    numberWidth = std::max(numberWidth, textWidth(dc, std::u16string(1, d)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);

  gLayout = layoutStrip(widths, numberWidth, int(tm.tmHeight), m);
  const stripPoint at = placeStrip(*anchor, gLayout.w, gLayout.h, rectOf(mi.rcWork), m.caretGap);
  gWordWindow = front;
  gAnchor = anchor;
  gMetrics = m;
  SetWindowTextW(h, wide(stripTitle(cands)).c_str());
  SetWindowPos(h, HWND_TOPMOST, at.x, at.y, gLayout.w, gLayout.h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  SetTimer(h, kWatchTimer, kWatchMs, nullptr);
  if (uia.ask) askCaret({word.word, look.focusWindow}, reinterpret_cast<std::uintptr_t>(h));
}

void paintStrip(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all{0, 0, gLayout.w, gLayout.h};
  HBRUSH back = CreateSolidBrush(kBack), first = CreateSolidBrush(kFirst), frame = CreateSolidBrush(kFrame);
  FillRect(dc, &all, back);
  if (!gLayout.cells.empty()) {
    // The first candidate is what Space takes.
    const stripCell& c = gLayout.cells.front();
    RECT r{c.numberX - 3, 1, c.right + 3, gLayout.h - 1};
    FillRect(dc, &r, first);
  }
  FrameRect(dc, &all, frame);
  const HGDIOBJ old = SelectObject(dc, gFont);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int y = (gLayout.h - int(tm.tmHeight)) / 2;
  for (std::size_t i = 0; i < gLayout.cells.size() && i < gShown.size(); ++i) {
    const stripCell& c = gLayout.cells[i];
    SetTextColor(dc, kNumber);
    drawText(dc, std::u16string(1, char16_t(u'1' + i)), c.numberX, y);
    SetTextColor(dc, kText);
    drawText(dc, gShown[i], c.textX, y);
  }
  SelectObject(dc, old);
  DeleteObject(back);
  DeleteObject(first);
  DeleteObject(frame);
  EndPaint(h, &ps);
}

// The strip belongs to the word in the window it was shown for: another window in front or a
// click anywhere ends it.
void watch() {
  const bool clicked =
      (GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON) | GetAsyncKeyState(VK_MBUTTON)) & 0x8000;
  if (clicked || (gWordWindow && GetForegroundWindow() != gWordWindow)) {
    gBoard.clear();
    hideStrip();
    return;
  }
  // The application may still have been catching up with the typing when the strip was placed:
  // it follows the caret to where the text settled.
  const caretLook look = lookAt(gWordWindow ? gWordWindow : GetForegroundWindow());
  const std::optional<stripRect> anchor = stripAnchor(look.caret, gCarets.current(), look.focus);
  if (anchor && anchor != gAnchor) placeAt(*anchor);
}

// The worker's answer: the strip moves to it when it still shows that word in that window.
void caretAnswered(LPARAM lp) {
  const std::unique_ptr<caretAnswer> answer(reinterpret_cast<caretAnswer*>(lp));
  if (!answer) return;
  const std::optional<stripRect> caret = gCarets.answered(*answer);
  if (caret && caret != gAnchor && IsWindowVisible(gStrip.load())) placeAt(*caret);
}

void CALLBACK onForeground(HWINEVENTHOOK, DWORD, HWND h, LONG, LONG, DWORD, DWORD) {
  if (gWordWindow && h != gWordWindow) {
    gBoard.clear();
    hideStrip();
  }
}

stripLinks windowLinks() {
  stripLinks l;
  l.enabled = wantStrip;
  l.candidatesFor = gCandidatesFor;
  l.show = showStrip;
  l.hide = hideStrip;
  return l;
}

LRESULT CALLBACK stripProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_APP_STRIP: serveStrip(gQueue, gBoard, windowLinks()); return 0;
    case WM_APP_STRIP_CARET: caretAnswered(lp); return 0;
    case WM_TIMER:
      if (wp == kWatchTimer) watch();
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paintStrip(h); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

void post(stripRequest r) {
  if (gQueue.post(std::move(r))) {
    if (HWND h = gStrip.load()) PostMessageW(h, WM_APP_STRIP, 0, 0);
  }
}

}  // namespace

void connectStrip(stripCandidates candidatesFor) { gCandidatesFor = std::move(candidatesFor); }

std::uintptr_t stripWindow() { return reinterpret_cast<std::uintptr_t>(gStrip.load()); }

void createStrip() {
  if (gStrip.load()) return;
  const HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = stripProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kStripClass;
  RegisterClassW(&wc);
  const HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kStripClass, L"",
                                 WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
  if (!h) return;
  gStrip.store(h);
  SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, onForeground, 0, 0,
                  WINEVENT_OUTOFCONTEXT);
  refreshStrip();
}

void refreshStrip() {
  const bool on = wantStrip();
  gOn.store(on);
  if (!on) {
    gBoard.clear();
    hideStrip();
  }
}

void stripShow(typing::stripWord w) {
  if (gOn.load(std::memory_order_relaxed)) post({true, std::move(w)});
}

void stripHide() {
  if (gOn.load(std::memory_order_relaxed)) post({false, {}});
}

std::vector<std::string> stripShowing(std::uint64_t w) {
  if (!gOn.load(std::memory_order_relaxed)) return {};
  return gBoard.showing(w);
}

}  // namespace ui
