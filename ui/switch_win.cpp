// The on-screen switch as a Win32 window: a layered popup of the class "QOLUSwitch" titled
// "QOLU switch", painted with the GDI+ flat interface into a 32-bit premultiplied bitmap that
// UpdateLayeredWindow hands to the system whole. It is never activated, so the application the
// user types into keeps the keyboard focus. Everything here runs on the tray thread; what the
// switch shows and where a click lands are switch_geom.cpp's.
#include <windows.h>
#include <windowsx.h>
#include <gdiplus.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "state/settings.h"
#include "state/state.h"
#include "base/u16.h"
#include "state/keys_state.h"
#include "ui/switch.h"
#include "ui/switch_geom.h"
#include "ui/tray_window.h"

namespace ui {
namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpFont;
using Gdiplus::GpFontFamily;
using Gdiplus::GpGraphics;
using Gdiplus::GpPath;
using Gdiplus::GpSolidFill;
using Gdiplus::GpStringFormat;

constexpr const wchar_t* kClass = L"QOLUSwitch";

// Other threads read the handle (the foreground watcher tells the program's own windows apart);
// everything else is the tray thread's alone.
std::atomic<HWND> gSwitch{nullptr};
bool gdiplusReady = false;
switchMetrics gMetrics;
dragState gDrag;

// GetDpiForWindow exists from Windows 10 1607 on; older systems and a 0 answer fall back to the
// screen's DPI.
int windowDpi(HWND h) {
  using getDpi = UINT(WINAPI*)(HWND);
  static const auto forWindow = reinterpret_cast<getDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  int dpi = forWindow && h ? int(forWindow(h)) : 0;
  if (dpi == 0) {
    if (HDC screen = GetDC(nullptr)) {
      dpi = GetDeviceCaps(screen, LOGPIXELSX);
      ReleaseDC(nullptr, screen);
    }
  }
  return dpi;  // 0 still: setScale takes 96
}

void applyScale() { gMetrics = setScale(windowDpi(gSwitch.load())); }

screenRect virtualScreen() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

switchPoint corner(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return {r.left, r.top};
}

// The cursor in screen pixels when the message was posted: the window may have moved since.
switchPoint messageCursor() {
  const DWORD p = GetMessagePos();
  return {GET_X_LPARAM(p), GET_Y_LPARAM(p)};
}

void moveTo(HWND h, switchPoint p) {
  SetWindowPos(h, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

switchView currentView() {
  switchView v;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    v.on = app::state.keysOn;
    v.lang = app::state.keysLang;
    v.mode = app::state.keysMode;
  }
  v.autoOldKn = app::autoOldKn.load() != 0;
  v.autoOldDev = app::autoOldDev.load() != 0;
  return v;
}

void pill(GpGraphics* g, std::uint32_t colour, float x, float y, float w, float h) {
  GpPath* path = nullptr;
  GpSolidFill* brush = nullptr;
  if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &path) == Gdiplus::Ok &&
      gp::GdipCreateSolidFill(colour, &brush) == Gdiplus::Ok) {
    gp::GdipAddPathArc(path, x, y, h, h, 90, 180);
    gp::GdipAddPathArc(path, x + w - h, y, h, h, 270, 180);
    gp::GdipClosePathFigure(path);
    gp::GdipFillPath(g, brush, path);
  }
  if (brush) gp::GdipDeleteBrush(brush);
  if (path) gp::GdipDeletePath(path);
}

void circle(GpGraphics* g, std::uint32_t colour, float x, float y, float d) {
  GpSolidFill* brush = nullptr;
  if (gp::GdipCreateSolidFill(colour, &brush) != Gdiplus::Ok) return;
  gp::GdipFillEllipse(g, brush, x, y, d, d);
  gp::GdipDeleteBrush(brush);
}

// The family by name, else "Segoe UI", else the system's sans-serif family, else the first
// installed family: a system with none of these (Wine has neither Windows family) still shows
// the label.
GpFontFamily* fontFamily(const wchar_t* name) {
  GpFontFamily* f = nullptr;
  if (gp::GdipCreateFontFamilyFromName(name, nullptr, &f) == Gdiplus::Ok) return f;
  if (gp::GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &f) == Gdiplus::Ok) return f;
  if (gp::GdipGetGenericFontFamilySansSerif(&f) == Gdiplus::Ok) return f;
  Gdiplus::GpFontCollection* installed = nullptr;  // GDI+ owns it
  INT count = 0, found = 0;
  GpFontFamily* first = nullptr;
  if (gp::GdipNewInstalledFontCollection(&installed) == Gdiplus::Ok &&
      gp::GdipGetFontCollectionFamilyCount(installed, &count) == Gdiplus::Ok && count > 0 &&
      gp::GdipGetFontCollectionFamilyList(installed, 1, &first, &found) == Gdiplus::Ok && found == 1 &&
      gp::GdipCloneFontFamily(first, &f) == Gdiplus::Ok) {
    return f;
  }
  return nullptr;
}

void textF(GpGraphics* g, const wchar_t* family, std::string_view text, bool bold, std::uint32_t colour,
           float size, float x, float y, float w, float h) {
  GpFontFamily* fam = fontFamily(family);
  if (!fam) return;
  GpFont* font = nullptr;
  // A family without a bold face still shows the text, in its regular face.
  if (!bold ||
      gp::GdipCreateFont(fam, size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel, &font) != Gdiplus::Ok) {
    gp::GdipCreateFont(fam, size, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font);
  }
  GpStringFormat* format = nullptr;
  GpSolidFill* brush = nullptr;
  if (font && gp::GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Gdiplus::Ok &&
      gp::GdipCreateSolidFill(colour, &brush) == Gdiplus::Ok) {
    gp::GdipSetStringFormatAlign(format, Gdiplus::StringAlignmentCenter);
    gp::GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
    const std::u16string wide = text::toUtf16(text);
    const Gdiplus::RectF box(x, y, w, h);
    gp::GdipDrawString(g, reinterpret_cast<const WCHAR*>(wide.c_str()), INT(wide.size()), font, &box, format,
                       brush);
  }
  if (brush) gp::GdipDeleteBrush(brush);
  if (format) gp::GdipDeleteStringFormat(format);
  if (font) gp::GdipDeleteFont(font);
  gp::GdipDeleteFontFamily(fam);
}

void paint(GpGraphics* g, const switchShape& s) {
  const auto f = [](double v) { return float(v); };
  switch (s.what) {
    case switchShape::kPill: pill(g, s.colour, f(s.x), f(s.y), f(s.w), f(s.h)); break;
    case switchShape::kCircle: circle(g, s.colour, f(s.x), f(s.y), f(s.w)); break;
    case switchShape::kText:
      textF(g, L"Nirmala UI", s.label, s.bold, s.colour, f(s.size), f(s.x), f(s.y), f(s.w), f(s.h));
      break;
  }
}

// Draws the whole picture afresh into a bitmap of the switch's size and hands it to the layered
// window at its current corner. State is read first; no lock is held while drawing.
void renderSwitch() {
  const HWND h = gSwitch.load();
  if (!gdiplusReady || !h) return;
  const switchView view = currentView();
  const int w = gMetrics.w, ht = gMetrics.h;

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -ht;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = mem ? CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    GpBitmap* bmp = nullptr;
    GpGraphics* g = nullptr;
    if (gp::GdipCreateBitmapFromScan0(w, ht, 4 * w, PixelFormat32bppPARGB, static_cast<BYTE*>(bits), &bmp) ==
            Gdiplus::Ok &&
        gp::GdipGetImageGraphicsContext(bmp, &g) == Gdiplus::Ok) {
      gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
      gp::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHighQuality);
      gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);
      gp::GdipGraphicsClear(g, 0);
      for (const switchShape& s : switchPicture(view, gMetrics)) paint(g, s);
    }
    if (g) gp::GdipDeleteGraphics(g);
    if (bmp) gp::GdipDisposeImage(bmp);

    const switchPoint at = corner(h);
    POINT dst{at.x, at.y}, src{0, 0};
    SIZE size{w, ht};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(h, screen, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);
    SelectObject(mem, old);
  }
  if (dib) DeleteObject(dib);
  if (mem) DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// The window was dragged: its corner is the saved place from now on.
void savePlace(HWND h) {
  const switchPoint at = corner(h);
  std::lock_guard<std::mutex> lock(app::stateLock);
  app::state.switchX = at.x;
  app::state.switchY = at.y;
  app::state.hasPos = true;
  app::saveSettingsLocked();
}

// The knob's language menu at the cursor, owned by the tray window like the tray's own menu.
void showLangMenu() {
  std::string lang;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    lang = app::state.keysLang;
  }
  HWND owner = reinterpret_cast<HWND>(trayWindow());
  if (!owner) owner = gSwitch.load();
  HMENU menu = CreatePopupMenu();
  for (const langItem& it : langMenu(lang)) {
    const auto label = text::u16(it.text);
    AppendMenuW(menu, MF_STRING | (it.checked ? MF_CHECKED : MF_UNCHECKED), UINT_PTR(it.id),
                label ? reinterpret_cast<LPCWSTR>(label.get()) : L"");
  }
  POINT at{};
  GetCursorPos(&at);
  // Without a foreground owner the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(owner);
  const int id = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (const auto chosen = langMenuChoice(id)) {
    std::thread([code = std::string(*chosen)] { typing::setKeysMode(std::nullopt, code, ""); }).detach();
  }
}

// A click at (x, y) in the window: the knob opens the language menu, the rest toggles typing.
void clicked(int x, int y) {
  bool target;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    target = !app::state.keysOn;
  }
  if (onKnob(layoutFor(gMetrics, !target), x, y)) {
    showLangMenu();
    return;
  }
  // setKeysMode takes stateLock, saves and broadcasts: never on the tray thread. Its change comes
  // back here as WM_APP_REFRESH.
  std::thread([target] { typing::setKeysMode(target, "", ""); }).detach();
}

LRESULT CALLBACK switchProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
      dragPress(gDrag, messageCursor(), corner(h));
      SetCapture(h);
      return 0;
    case WM_MOUSEMOVE:
      if (const auto to = dragMove(gDrag, messageCursor(), gMetrics.scale)) moveTo(h, *to);
      return 0;
    case WM_LBUTTONUP: {
      const pressEnd end = dragRelease(gDrag);
      if (end == pressEnd::kNone) return 0;
      // The drag has ended already, so the capture change this causes is not taken for a cancel.
      ReleaseCapture();
      if (end == pressEnd::kMoved) {
        savePlace(h);
      } else {
        clicked(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture was taken away mid-press (another window grabbed the mouse): without this the
      // switch would follow the cursor with no button held.
      if (dragCancel(gDrag) == pressEnd::kMoved) savePlace(h);
      return 0;
    case WM_RBUTTONUP: showTrayMenu(); return 0;
    case WM_DPICHANGED:
      applyScale();
      renderSwitch();
      return 0;
    case WM_SWITCH_REDRAW: renderSwitch(); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

std::uintptr_t switchWindow() { return reinterpret_cast<std::uintptr_t>(gSwitch.load()); }

void createSwitch() {
  if (gSwitch.load()) return;
  const HINSTANCE inst = GetModuleHandleW(nullptr);

  Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, its background thread
  ULONG_PTR token = 0;
  gdiplusReady = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;

  WNDCLASSW wc{};
  wc.lpfnWndProc = switchProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);

  int x, y;
  bool hasPos;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    x = app::state.switchX;
    y = app::state.switchY;
    hasPos = app::state.hasPos;
  }
  // The first drawing gives the window its real size.
  const HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE, kClass,
                                 L"QOLU switch", WS_POPUP, x, y, 10, 10, nullptr, nullptr, inst, nullptr);
  if (!h) return;
  gSwitch.store(h);
  applyScale();
  // A place that is no longer on the desktop (its monitor was removed) falls back to the bottom
  // right; the saved values stay for when it comes back.
  if (!hasPos || !onScreen(x, y, virtualScreen())) {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
      work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    moveTo(h, defaultPlace({work.left, work.top, work.right - work.left, work.bottom - work.top}, gMetrics));
  }
  refreshSwitch();
}

void refreshSwitch() {
  const HWND h = gSwitch.load();
  if (!h) return;
  bool show;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    show = app::state.showSwitch;
  }
  if (!show) {
    ShowWindow(h, SW_HIDE);
    return;
  }
  renderSwitch();
  ShowWindow(h, SW_SHOWNOACTIVATE);
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace ui
