#pragma once
// The shared typing state and options, the atomic cells beside it and the start-up flags.
// The engine setting's cell is state/engine.h.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The exclusion list's limits and its value for a settings file that has none: the remote-desktop
// and virtual-machine clients, whose guests take key presses and not the Unicode events typing
// sends.
inline constexpr std::size_t kMaxExcluded = 64;
inline constexpr std::size_t kMaxExcludedChars = 64;
const std::vector<std::string>& defaultExcluded();

// An executable's file name: 1 to 64 bytes, no folder, drive or stream part, no control
// character and none of the characters a Windows file name cannot hold; not "." or "..".
bool validExcludeName(std::string_view name);
// The valid names, lower-cased in ASCII, each once, in their first order; at most kMaxExcluded.
std::vector<std::string> cleanExcluded(const std::vector<std::string>& names);

// A legacy font the user keeps for the document converter: the name documents give it and the
// script whose 8-bit encoding it draws, "kn" (Kannada) or "dev" (Devanagari).
struct legacyFontName {
  std::string name;
  std::string script;
  bool operator==(const legacyFontName&) const = default;
};
inline constexpr std::size_t kMaxLegacyFonts = 64;
inline constexpr std::size_t kMaxFontNameBytes = 128;
inline constexpr const char* kUnicodeFontKn = "Noto Sans Kannada";
inline constexpr const char* kUnicodeFontDev = "Noto Sans Devanagari";

// A font name as a document may carry it: 1 to kMaxFontNameBytes bytes of UTF-8, no control
// character, no space at either end.
bool validFontName(std::string_view name);
bool validFontScript(std::string_view script);
// The entries with a valid name and script, each name once (the first, without regard to ASCII
// case), at most kMaxLegacyFonts.
std::vector<legacyFontName> cleanLegacyFonts(const std::vector<legacyFontName>& fonts);

// The document converter's fonts: the legacy fonts the user keeps (none by default: runs in other
// fonts are found by the legacy guess), the Unicode fonts converted runs get, and the legacy
// fonts runs converted the other way get ("" : the first of the list of that script).
struct documentFonts {
  std::vector<legacyFontName> legacy;
  std::string unicodeKn = kUnicodeFontKn;
  std::string unicodeDev = kUnicodeFontDev;
  std::string legacyKn;
  std::string legacyDev;
  bool operator==(const documentFonts&) const = default;
};

// Guarded by stateLock. Changes go through typing::setKeysMode / setEngine, the options' setter
// and the few owners named in the design; each change is saved at once.
struct sharedState {
  bool keysOn = false;
  std::string keysLang = "kn";
  std::string keysMode = "auto";
  std::string defaultLang;
  bool trayHint = false;
  bool showSwitch = false;  // loadSettings makes it the inverse of the file's hideSwitch
  bool autoOn = false;
  std::int32_t switchX = 0;
  std::int32_t switchY = 0;
  bool hasPos = false;
  bool fontsDone = false;
  bool firstRun = false;  // the settings file could not be read; not saved
  // Programs where keys always pass through: bare executable names in lower case, as
  // cleanExcluded leaves them. Changed only through setExcludedLocked, which also publishes them
  // to the key handler.
  std::vector<std::string> exclude = defaultExcluded();
  // The candidate strip of mobile typing near the caret.
  bool showStrip = true;
  // Valid as setDocumentFontsLocked leaves them.
  documentFonts docFonts;
};

// Lock order: stateLock before keyLock; never held while broadcasting.
extern std::mutex stateLock;
extern sharedState state;

// Cleans names (cleanExcluded), stores them in state.exclude and publishes them to isExcluded.
// The caller holds stateLock and saves.
void setExcludedLocked(const std::vector<std::string>& names);
// Stores the document converter's fonts: the list cleaned (cleanLegacyFonts), a Unicode font that
// is not a valid name replaced by its default, a legacy one by "". The caller holds stateLock and
// saves.
void setDocumentFontsLocked(const documentFonts& fonts);
// Whether exe (a file name, any ASCII case) is on the published list. Takes no lock and never
// allocates, so the keyboard hook's thread may call it on every key.
bool isExcluded(std::string_view exe);

// False once the keyboard hook could not be installed; typing can then not be switched on. The
// tray thread writes it without stateLock, so it is atomic rather than part of the locked state.
extern std::atomic<bool> hooksAvailable;

// The automatic output mode's verdict for the current target: non-zero when it wants legacy
// Kannada / legacy Devanagari. Written only by exchange, read by load.
extern std::atomic<std::int32_t> autoOldKn;
extern std::atomic<std::int32_t> autoOldDev;

// What the command line asks for: a start, or only a text (the usage or the version) and an exit.
enum class startAction {
  kRun,
  kHelp,     // "--kHelp" or "-h": the usage, exit code 0
  kVersion,  // "--kVersion": the kVersion, exit code 0
  kUnknown,  // an argument that is none of the options: the usage, exit code 2
};

// Set once from the command line before the settings are loaded; only read afterwards.
struct startFlags {
  bool startHidden = false;  // "--hidden" or "--switch": no app window at start
  bool startSwitch = false;  // "--switch": typing on at start
  bool firstSetup = false;   // "--first-setup"
  startAction action = startAction::kRun;
  std::string unknown;  // the first argument that is no option

  bool operator==(const startFlags&) const = default;
};
extern startFlags startup;

// The arguments after the program path, in order; repeats are allowed. An unknown argument makes
// the action unknown whatever else is there; else help wins over version.
startFlags scanCommandLine(const std::vector<std::string>& args);

// The options, for "--help" and an unknown option; program is the name to show.
std::string usageText(std::string_view program);

}  // namespace app
