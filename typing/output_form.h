#pragma once
// Unicode or legacy output in the automatic mode: per-application rules for the publishing
// programs, the caret watcher's verdict for everything else, and the last window the user worked
// in. The decisions are here; the system calls are behind FormSystem (output_form_win.cpp).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace typing {

using Window = std::uintptr_t;  // a window handle as a number; 0 is none

// What the automatic mode does for one process of the publishing list.
struct appRule {
  bool legacy = false;  // type the legacy encoding
  bool keys = false;    // type with key strokes and Alt codes rather than Unicode events
};

// ruleFor's answer: the process's rule when found; all false otherwise.
struct foundRule {
  bool legacy = false;
  bool keys = false;
  bool found = false;
  bool operator==(const foundRule&) const = default;
};

// The publishing list: the rule for an executable file name (any case) of the given major
// version (0 when unknown), or none when the program is not listed.
std::optional<appRule> publishingRule(std::string_view exe, int majorVersion);

// The file name part of a full image path, lower-cased.
std::string exeFileName(std::string_view path);

// The major version from a fixed file information record of `bytes` bytes (the version block's
// root): the product version's, else the file version's; 0 when the record is short or both are 0.
int majorVersion(const void* fixedInfo, std::size_t bytes);

struct exeInfo {
  std::string name;       // file name, lower case; "" when it could not be read
  int version = 0;        // major version; 0 when unknown
  std::uint32_t pid = 0;  // 0 when the window has no process
};

enum class caretVerdict { kUnknown, kUnicode, kLegacyKn };

// The verdict from the text of the caret's line (UTF-8).
caretVerdict lineVerdict(std::string_view line);

// What output-form detection asks of the system. The Win32 answers are in output_form_win.cpp;
// the tests use fakes.
struct FormSystem {
  virtual std::uint32_t processOf(Window w) = 0;  // 0 when the window has no process
  virtual exeInfo exeAndVersion(Window w) = 0;
  virtual void background(std::function<void()> task) = 0;  // a short task that never blocks the caller
  virtual std::string windowTitle(Window w) = 0;            // UTF-8
  virtual std::string className(Window w) = 0;
  virtual Window trayWindow() = 0;     // 0 before it exists
  virtual Window switchWindow() = 0;   // 0 when there is none
  virtual bool mouseButtonDown() = 0;  // left or right button, now
  virtual std::int64_t nowMs() = 0;    // a steady clock
  virtual void refreshTray() = 0;      // post WM_APP_REFRESH to the tray window if it exists
  // When the process started, in the system's units; 0 when it cannot be read (or is gone). With
  // the process id it names one process: an id the system gives out again starts later.
  virtual std::uint64_t processStart(std::uint32_t pid) {
    (void)pid;
    return 0;
  }
  virtual ~FormSystem() = default;
};

// The rule maps and the foreground watcher's memory. One lives for the program (connectForm);
// tests make their own.
struct formDetector {
  explicit formDetector(FormSystem& s) : sys(s) {}

  // The rule of the window's process when it was learned; otherwise starts learning it in the
  // background (once per process) and answers not found.
  foundRule ruleFor(Window w);
  // Looks at the window's executable and records the result; ruleFor's background task, with the
  // process id and start that ruleFor saw for the window.
  void learnApp(Window w, std::uint32_t notedPid, std::uint64_t notedStart = 0);
  // The program's own windows, the desktop, the taskbars and the notification-area flyouts.
  bool isOurs(Window w);

  // The foreground watcher: its start with the current foreground window, the change event, and
  // the poll that stands in while no event has ever come (false once one has: stop polling).
  void foregroundStart(Window current);
  void foregroundEvent(Window w);
  bool foregroundPoll(Window current);

  FormSystem& sys;

 private:
  // A process: its id and its start, so that a later process given the same id is a stranger.
  struct processKey {
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
    bool operator==(const processKey&) const = default;
  };
  struct keyHash {
    std::size_t operator()(const processKey& k) const {
      return std::hash<std::uint64_t>()(k.start * 0x9E3779B97F4A7C15ull ^ k.pid);
    }
  };
  std::mutex appRulesLock;  // held only for look-ups and stores
  std::unordered_map<processKey, appRule, keyHash> appRules;
  std::unordered_set<processKey, keyHash> appsLearned;
  std::unordered_set<processKey, keyHash> appsLearning;

  processKey keyOf(Window w);
  void startLearning(Window w, const processKey& key);  // the caller holds no lock

  std::atomic<bool> eventSeen{false};
  Window lastPolled = 0;  // the poll runs on the foreground watcher's thread only
};

// The last foreground window that isOurs does not claim; text from the voice page goes there.
extern std::atomic<Window> lastTarget;

// Window handles from the key handler to the caret watcher, room for one. offer never waits for
// room: when a request is already waiting, the new one is dropped.
struct caretQueue {
  bool offer(Window w);          // false when dropped
  std::optional<Window> take();  // waits; none once closed
  void close();                  // the watcher has ended: take returns none, offers are dropped

 private:
  std::mutex lock;
  std::condition_variable ready;
  std::optional<Window> slot;
  bool closed = false;
};
extern caretQueue caretChecks;

// The caret watcher's memory between checks.
struct caretWatch {
  std::optional<Window> lastWindow;
  std::int64_t lastMs = 0;
  caretVerdict lastVerdict = caretVerdict::kUnknown;
};
// One request: not asked again for the same window within 1.5 s (its last known verdict is
// applied again instead), nor while a mouse button is down; otherwise asks `probe`. A known
// verdict sets app::autoOldKn (legacy Kannada) and clears app::autoOldDev; when that changed
// them, the tray is refreshed. Returns whether `probe` ran.
bool caretCheck(caretWatch& st, FormSystem& sys, Window w, const std::function<caretVerdict()>& probe);
// Takes requests until the queue is closed.
void runCaretWatcher(caretQueue& q, FormSystem& sys, const std::function<caretVerdict()>& probe);

// The program's detector, made once at start-up before the hook, the switch or the caret watcher
// run. Until then ruleFor answers not found and isOurs claims only window 0.
void connectForm(FormSystem& sys);
formDetector* formDetection();
foundRule ruleFor(Window w);
bool isOurs(Window w);

// The program's own windows, read by the Win32 FormSystem for isOurs and the tray refresh. The
// tray's and the switch's code connect them at start-up, before the hook or any watcher runs.
struct ownWindows {
  std::function<Window()> tray;      // trayWindow, 0 before it exists
  std::function<Window()> switcher;  // switchWindow, 0 when there is none
};
void connectOwnWindows(ownWindows w);
const ownWindows& ownWindowLinks();

// Win32 shell only (output_form_win.cpp, foreground_win.cpp, uia_win.cpp).
FormSystem& windowsFormSystem();
std::string windowTitle(Window w);  // InternalGetWindowText, at most 255 UTF-16 units
std::string className(Window w);    // GetClassNameW, at most 127 UTF-16 units
exeInfo exeAndVersion(Window w);
// Installs the foreground event hook on the calling thread (the tray thread, whose message loop
// delivers its events), with a 250 ms poll that stands in until the first event arrives.
void watchForeground();
// The caret watcher task: runs on the calling thread for the life of the program (start it on
// its own std::thread); returns at once when UI Automation cannot be created.
void watchCaret();

}  // namespace typing
