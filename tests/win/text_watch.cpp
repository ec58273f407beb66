// Watches the text of another program's edit control for the key latency benchmark
// (tests/wine/latency_e2e.py): finds the first top-level window of the class named on the command
// line and its first child edit control, then asks for the text length as fast as the other
// program answers and writes each new length as a decimal line to standard output the moment it
// is seen. The reader timestamps the lines; only lengths cross the pipe, never the text.
// Command line: WINDOW_CLASS [EDIT_CLASS]. Ends when the window goes away or after 15 s without it.
#include <windows.h>

#include <string>

namespace {

void say(const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* editClass = argc > 2 ? argv[2] : L"Edit";
  HWND top = nullptr, edit = nullptr;
  for (int i = 0; i < 1500 && !edit; ++i) {
    top = FindWindowW(argv[1], nullptr);
    if (top) edit = FindWindowExW(top, nullptr, editClass, nullptr);
    if (!edit) Sleep(10);
  }
  if (!edit) return 3;
  say("ready\n");
  LRESULT last = -1;
  for (;;) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) {
      if (!IsWindow(edit)) return 0;
      continue;
    }
    if (static_cast<LRESULT>(len) != last) {
      last = static_cast<LRESULT>(len);
      say(std::to_string(last) + "\n");
    }
    Sleep(0);
  }
}
