#pragma once
// The tray's portable side: the context menu as data, what each command does, the tooltip, the
// hot key's notices and the one pending balloon notice. tray_window_win.cpp turns these into
// Win32 menus and notification-icon records; the tests drive them with fakes.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The command ids the menu returns.
enum trayCommandId : int {
  kCmdOpen = 1,
  kCmdTyping = 2,
  kCmdLogin = 3,
  kCmdQuit = 4,
  kCmdSwitch = 5,
  kCmdAutoOn = 6,
  kCmdShortcut = 7,
  kCmdUnicode = 8,
  kCmdLegacy = 9,
  kCmdAuto = 10,
  kCmdExclude = 11,    // the last program typed in: onto the exclusion list, or off it
  kCmdStrip = 12,      // the candidate strip of mobile typing near the caret
  kCmdLanguage = 100,  // + the language's place in the catalogue
  kCmdEngine = 200,    // + the engine's place in phonetic, classic, mobile
};

// One row of a menu: a command (id > 0), a submenu (sub not empty) or a separator (neither).
struct menuItem {
  int id = 0;
  std::string text;
  bool checked = false;
  std::vector<menuItem> sub;

  bool separator() const { return id == 0 && sub.empty(); }
  bool operator==(const menuItem&) const = default;
};

// What the menu shows and its toggles act on, taken once when the menu opens.
struct menuSnapshot {
  bool on = false;
  std::string lang = "kn";
  std::string mode = "auto";
  std::string engine = "classic";  // "" counts as "classic"
  bool showSwitch = false;
  bool autoOn = false;
  bool login = false;  // a fresh loginGet
  // The program the user last typed in (its executable's file name), "" when none is known, and
  // whether it is on the exclusion list.
  std::string lastExe;
  bool lastExcluded = false;
  bool showStrip = true;  // the candidate strip near the caret
};

// The exclusion row's text (followed by the program's name when one is known), and its notice
// when no program was typed in yet.
inline constexpr const char* kExcludeRow = "Don't type in this program";
inline constexpr const char* kExcludeNoProgram =
    "Type in the program first, then choose this to have QOLU leave its keys alone.";

std::vector<menuItem> trayMenu(const menuSnapshot& s);

// The typing state after a change: on and the language.
struct keysResult {
  bool on = false;
  std::string lang;
};

// Where the commands go. The program links them to setKeysMode, setEngine, setOpts, the start-up
// entry's shortcut maker, notify, the app window and quitApp; the tests link fakes.
struct trayLinks {
  std::function<keysResult(std::optional<bool> on, std::string lang, std::string mode)> setKeysMode;
  std::function<void(std::string engine)> setEngine;
  std::function<void(std::optional<bool> showSwitch, std::optional<bool> autoOn, std::optional<bool> login)>
      setOpts;
  std::function<bool()> makeShortcuts;
  std::function<void(std::string exe, bool excluded)> setExcluded;  // onto the list (true) or off it
  std::function<void(bool show)> setShowStrip;
  std::function<void(const std::string& title, const std::string& text)> notify;
  std::function<void()> showWindow;
  std::function<void()> closeAppWindow;
  std::function<void()> quitApp;
};

// Whether a chosen id is a command of the menu at all (0, a dismissed menu, is not).
bool isTrayCommand(int id);
// "Quit" runs on the tray thread; every other command on a task of its own, because it takes
// stateLock, saves and broadcasts.
bool runsOnTrayThread(int id);
// Carries out command id with the toggles of the snapshot; ids outside the menu do nothing.
void trayCommand(int id, const menuSnapshot& s, const trayLinks& links);

// The hot keys' ids in WM_HOTKEY.
inline constexpr int kHotkeyAltShiftT = 1;   // registered by the tray
inline constexpr int kHotkeyScrollLock = 2;  // posted by the key handler
// WM_HOTKEY's task: typing to target, then for Alt+Shift+T the notice of the state it is now in
// (without the keyboard hook typing stays off); Scroll Lock toggles silently.
void hotkeyCommand(int hotkeyId, bool target, const trayLinks& links);

// What the tooltip depends on.
struct tipState {
  bool on = false;
  std::string lang = "kn";
  std::string mode = "auto";
  bool autoOldKn = false;
  bool autoOldDev = false;
};
std::string trayTip(const tipState& s);

struct notice {
  std::string title, text;
  bool operator==(const notice&) const = default;
};

// Why the key handler lets keys pass through a program untouched, for stepAsideNotices.
enum stepAsideReason : int {
  kStepAsideElevated = 1,  // it runs as administrator: typed text would not reach it
  kStepAsideConsole = 2,   // it drops the Unicode events typing sends
};
// The notice for a reason and a program's file name ("" for a reason it does not know).
std::string stepAsideText(int reason, std::string_view exe);

// The one-time notices: each reason is told once per program (any ASCII case) for the life of
// the program; any thread may ask.
class stepAsideNotices {
 public:
  // The notice to show now, or none when it was shown already or the reason is unknown.
  std::optional<notice> noticeFor(int reason, std::string_view exe);

 private:
  std::mutex shownLock;
  std::vector<std::string> shown;  // reason and lower-cased name
};
// The notice of Alt+Shift+T after it switched typing to on (in lang) or off.
notice hotkeyNotice(bool on, std::string_view lang);
// The notice of a settings file that could not be read or written; text is the settings' own.
notice settingsNotice(std::string_view text);

// The pending notice: only the newest is kept, and the tray thread takes it once, so a burst of
// notices shows the last one and the messages that follow it find nothing.
class noticeBox {
 public:
  void put(notice n);
  std::optional<notice> take();

 private:
  std::mutex noticeLock;
  std::optional<notice> pending;
};

// The shell's text fields, in UTF-16 units with the terminating zero.
inline constexpr std::size_t kTipUnits = 128, kInfoTitleUnits = 64, kInfoUnits = 256;
struct trayTexts {
  char16_t tip[kTipUnits];
};
struct balloonTexts {
  char16_t title[kInfoTitleUnits];
  char16_t text[kInfoUnits];
};
// Cut to the fields (never inside a surrogate pair) and zero-terminated.
trayTexts tipFields(std::string_view tip);
balloonTexts balloonFields(const notice& n);

}  // namespace ui
