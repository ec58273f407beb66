#pragma once
// The system-wide keyboard hook and its watchdog. The system silently removes a low-level hook
// whose procedure once took longer than its time limit; the watchdog notices that input arrives
// which the hook never saw, makes sure with one harmless injected key-up, and installs the hook
// again. The decision is a pure function of three tick counts; hook_win.cpp does the system side.
#include <cstdint>

namespace typing {

// The watchdog's memory between steps. Ticks are milliseconds of a 32-bit counter that wraps
// (GetTickCount's), so they are only ever compared by difference.
struct hookWatch {
  bool probing = false;       // a probe was sent and not yet seen by the hook
  std::uint32_t probeAt = 0;  // when it was sent
  bool probedBefore = false;  // some probe was sent since the hook was (re)installed
  std::uint32_t lastProbeAt = 0;
};

enum class hookAction { kNone, kProbe, kReinstall };

// How long input the hook has not seen may sit before a probe is sent (the hook thread may just
// be a little behind), how long a probe has to reach the hook, and the least time between probes
// while the hook keeps answering them (mouse input never reaches a keyboard hook, so a moving
// mouse alone would otherwise cause a probe on every step).
constexpr std::uint32_t kHookSettleMs = 200;
constexpr std::uint32_t kHookProbeWaitMs = 500;
constexpr std::uint32_t kHookProbeEveryMs = 5000;

// One step: now, the system's time of the last input of any kind, and the time the hook last saw
// an event (injected ones included). probe: send one injected key-up the hook must see;
// reinstall: the hook is gone. After a reinstall the caller counts the hook as having seen an
// event at that moment.
hookAction hookWatchStep(hookWatch& st, std::uint32_t now, std::uint32_t lastInput, std::uint32_t lastHook);
// The probe could not be sent (another desktop or a higher-integrity window is in front): no
// answer is expected, and the next probe waits its turn as usual.
void hookProbeFailed(hookWatch& st);

// Windows only (hook_win.cpp). Installs the hook on a thread of its own, waits until that thread
// reports, and starts the watchdog when it worked. Called once, by the tray start-up. A low-level
// mouse hook on the same thread notes every button press, touch and pen tap among them (the
// system reports those as mouse buttons too).
bool installHooks();
// The mouse hook is in place, and whether a button went down since the previous call (which
// clears it).
bool mouseHooked();
bool takeClick();
// Called on the hook's thread at every button press, touch and pen tap; it must only post.
void onPress(void (*listener)());

}  // namespace typing
