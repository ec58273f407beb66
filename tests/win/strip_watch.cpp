// Watches the candidate strip for its Wine rig (tests/wine/strip_e2e.py): polls the window of
// the class "QOLUStrip" and the target program ("QOLUTargetEdit") as fast as the system answers
// and writes a line to standard output the moment anything of these changes, for the reader to
// timestamp:
//   <visible 0|1> <left> <top> <right> <bottom> <caret left> <top> <right> <bottom> <front> <focus> <text>
// The strip's rectangle and the target's caret are in screen pixels (the caret all zero when the
// target has none); front is 1 while the target is the foreground window, focus 1 while the
// keyboard focus is in it; text is the strip's window text as UTF-8 (the candidates of the test
// words). Ends after 600 s.
#include <windows.h>

#include <string>

namespace {

void say(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string rect(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

}  // namespace

int wmain() {
  say("ready\n");
  std::string last;
  const DWORD end = GetTickCount() + 600000;
  while (GetTickCount() < end) {
    const HWND strip = FindWindowW(L"QOLUStrip", nullptr);
    const bool visible = strip && IsWindowVisible(strip);
    RECT sr{};
    std::wstring text;
    if (visible) {
      GetWindowRect(strip, &sr);
      wchar_t buf[512];
      const int n = GetWindowTextW(strip, buf, 512);
      text.assign(buf, n > 0 ? std::size_t(n) : 0);
    }
    const HWND target = FindWindowW(L"QOLUTargetEdit", nullptr);
    RECT caret{};
    bool front = false, focus = false;
    if (target) {
      GUITHREADINFO gti{};
      gti.cbSize = sizeof gti;
      if (GetGUIThreadInfo(GetWindowThreadProcessId(target, nullptr), &gti)) {
        if (gti.hwndCaret) {
          POINT pts[2] = {{gti.rcCaret.left, gti.rcCaret.top}, {gti.rcCaret.right, gti.rcCaret.bottom}};
          MapWindowPoints(gti.hwndCaret, nullptr, pts, 2);
          caret = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
        }
        focus = gti.hwndFocus && (gti.hwndFocus == target || IsChild(target, gti.hwndFocus));
      }
      front = GetForegroundWindow() == target;
    }
    const std::string line = std::string(visible ? "1 " : "0 ") + rect(sr) + " " + rect(caret) + " " +
                             (front ? "1 " : "0 ") + (focus ? "1 " : "0 ") + utf8(text) + "\n";
    if (line != last) {
      say(line);
      last = line;
    }
    Sleep(0);
  }
  return 0;
}
