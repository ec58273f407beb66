// The application the Wine typing tests type into: one window titled "QOLU Target" with one edit
// control, whose whole text is written as UTF-8 to the file named on the command line after
// every change (through a temporary file and a rename, so a reader never sees half a text).
// Command line: the output file (a Windows path).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

HWND gEdit = nullptr;
WNDPROC gEditProc = nullptr;
std::wstring gOut;
constexpr int editId = 100;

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
  const std::wstring tmp = gOut + L".tmp";
  HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, u.data(), static_cast<DWORD>(u.size()), &written, nullptr);
  CloseHandle(f);
  MoveFileExW(tmp.c_str(), gOut.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      gEdit = CreateWindowExW(
          WS_EX_CLIENTEDGE, L"EDIT", L"",
          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0, 0, 100, 100,
          h, reinterpret_cast<HMENU>(editId), GetModuleHandleW(nullptr), nullptr);
      SendMessageW(gEdit, EM_SETLIMITTEXT, 0, 0);
      gEditProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(gEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc)));
      return 0;
    case WM_SIZE: MoveWindow(gEdit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE); return 0;
    case WM_SETFOCUS: SetFocus(gEdit); return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == editId && HIWORD(wp) == EN_CHANGE) dumpText();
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
  dumpText();  // the file exists (empty) once the window is up
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
