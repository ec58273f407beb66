// The foreground watcher: the last window the user worked in, and early learning of the
// application that comes to the front.
#include <windows.h>

#include "typing/output_form.h"

namespace typing {
namespace {

Window number(HWND h) { return reinterpret_cast<Window>(h); }

UINT_PTR pollTimer = 0;  // touched only on the tray thread

void stopPolling() {
  if (pollTimer) KillTimer(nullptr, pollTimer);
  pollTimer = 0;
}

void CALLBACK onForeground(HWINEVENTHOOK, DWORD, HWND h, LONG, LONG, DWORD, DWORD) {
  formDetector* det = formDetection();
  if (!det) return;
  stopPolling();  // events arrive, so the poll is no longer needed
  det->foregroundEvent(number(h));
}

// Some systems (Wine among them) never send the foreground event; until one arrives the
// foreground window is polled, so that lastTarget and the early learning still work there.
void CALLBACK onPoll(HWND, UINT, UINT_PTR, DWORD) {
  formDetector* det = formDetection();
  if (!det || !det->foregroundPoll(number(GetForegroundWindow()))) stopPolling();
}

}  // namespace

void watchForeground() {
  formDetector* det = formDetection();
  if (!det) return;
  SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, onForeground, 0, 0,
                  WINEVENT_OUTOFCONTEXT);
  det->foregroundStart(number(GetForegroundWindow()));
  // A thread timer: the tray thread's message loop calls onPoll every 250 ms.
  pollTimer = SetTimer(nullptr, 0, 250, onPoll);
}

}  // namespace typing
