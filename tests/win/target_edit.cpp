// The application the Wine typing tests type into: one window titled "QOLU Target" with one edit
// control, whose whole text is written as UTF-8 to the file named on the command line after
// every change (through a temporary file and a rename, so a reader never sees half a text).
// Command line: the output file (a Windows path), then any of
//   --password         a single-line password edit (ES_PASSWORD) in place of the multi-line one;
//   --text TEXT        the text the control starts with, the caret after it;
//   --font FACE        the control's font family, at 20 pixels (a script the default font lacks);
//   --move-caret N     once, when the text has been still for a moment after its first change,
//                      the program itself puts the caret at offset N (no key or click anyone
//                      could see) and writes N to "<output file>.caret".
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

HWND gEdit = nullptr;
WNDPROC gEditProc = nullptr;
std::wstring gOut;
constexpr int editId = 100;
constexpr UINT_PTR caretTimer = 1;
constexpr UINT caretQuietMs = 400;
bool gPassword = false;
std::wstring gStartText;
std::wstring gFont;
int gMoveCaret = -1;  // the offset, or -1 for none
bool gCaretMoved = false;
bool gUp = false;  // the start-up text is in

// Escape empties the control (the tests' reset between cases); Ctrl+A selects everything, as the
// edit controls of current Windows do and Wine's do not.
LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
    SetWindowTextW(h, L"");
    return 0;
  }
  if (msg == WM_KEYDOWN && wp == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
    SendMessageW(h, EM_SETSEL, 0, -1);
    return 0;
  }
  if (msg == WM_CHAR && (wp == 0x1B || wp == 0x01)) return 0;  // no beep, no control character
  return CallWindowProcW(gEditProc, h, msg, wp, lp);
}

void writeFile(const std::wstring& path, const std::string& bytes) {
  const std::wstring tmp = path + L".tmp";
  HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The caret moved by the program itself, as autocomplete or a form's script would move it.
void moveCaret(HWND main) {
  KillTimer(main, caretTimer);
  if (gCaretMoved) return;
  gCaretMoved = true;
  SendMessageW(gEdit, EM_SETSEL, static_cast<WPARAM>(gMoveCaret), static_cast<LPARAM>(gMoveCaret));
  DWORD start = 0;
  SendMessageW(gEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  writeFile(gOut + L".caret", std::to_string(start));
}

void dumpText() {
  const int len = GetWindowTextLengthW(gEdit);
  std::wstring w(static_cast<std::size_t>(len) + 1, L'\0');
  GetWindowTextW(gEdit, w.data(), len + 1);
  w.resize(static_cast<std::size_t>(len));
  std::string u;
  if (len > 0) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), len, nullptr, 0, nullptr, nullptr);
    u.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), len, u.data(), n, nullptr, nullptr);
  }
  writeFile(gOut, u);
}

LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // A password field is a single-line edit: the multi-line control ignores ES_PASSWORD.
      const DWORD style =
          gPassword ? WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL
                    : WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      gEdit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 0, 0, 100, 100, h,
                              reinterpret_cast<HMENU>(editId), GetModuleHandleW(nullptr), nullptr);
      SendMessageW(gEdit, EM_SETLIMITTEXT, 0, 0);
      if (!gFont.empty()) {
        const HFONT font =
            CreateFontW(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, gFont.c_str());
        SendMessageW(gEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      }
      gEditProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(gEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc)));
      if (!gStartText.empty()) {
        SetWindowTextW(gEdit, gStartText.c_str());
        const auto end = static_cast<WPARAM>(gStartText.size());
        SendMessageW(gEdit, EM_SETSEL, end, static_cast<LPARAM>(end));
      }
      return 0;
    }
    case WM_TIMER:
      if (wp == caretTimer) moveCaret(h);
      return 0;
    case WM_SIZE: MoveWindow(gEdit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE); return 0;
    case WM_SETFOCUS: SetFocus(gEdit); return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == editId && HIWORD(wp) == EN_CHANGE) {
        dumpText();
        // Each change restarts the wait, so the caret moves only between two keys.
        if (gUp && gMoveCaret >= 0 && !gCaretMoved) SetTimer(h, caretTimer, caretQuietMs, nullptr);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  gOut = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--password") {
      gPassword = true;
    } else if (a == L"--text" && i + 1 < argc) {
      gStartText = argv[++i];
    } else if (a == L"--font" && i + 1 < argc) {
      gFont = argv[++i];
    } else if (a == L"--move-caret" && i + 1 < argc) {
      gMoveCaret = _wtoi(argv[++i]);
    } else {
      LocalFree(argv);
      return 2;
    }
  }
  LocalFree(argv);

  WNDCLASSW wc{};
  wc.lpfnWndProc = wndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"QOLUTargetEdit";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, L"QOLUTargetEdit", L"QOLU Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              640, 320, nullptr, nullptr, inst, nullptr);
  if (!main) return 3;
  dumpText();  // the file exists (with the start-up text) once the window is up
  gUp = true;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
