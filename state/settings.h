#pragma once
// settings.json: the file format, the data folder, loading into the shared state and saving it.
// The file is replaced whole (a temporary file beside it, then a rename), so a crash or a full
// disk during a save leaves the previous file as it was.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "state/state.h"

namespace app {

// The exclusion list a settings file without one stands for (app::defaultExcluded).
std::vector<std::string> defaultExcludeNames();

// One field per member of settings.json, in the order the file lists them.
struct settingsFile {
  bool KeysOn = false;
  std::string KeysLang;
  bool TrayHint = false;
  bool HideSwitch = false;
  bool AutoOn = false;
  std::int32_t SwitchX = 0;
  std::int32_t SwitchY = 0;
  bool HasPos = false;
  bool FontsDone = false;  // "fontsDone2"
  std::string DefLang;     // "defaultLang"
  std::string KeysMode;
  std::string Engine;
  // After the first twelve, which older files end with. A file without it gets the default list;
  // the names are kept as written, and loadSettings cleans them.
  std::vector<std::string> Exclude = defaultExcludeNames();
  // After the exclusion list: a file from before it has the strip on.
  bool ShowStrip = true;
  // After the strip: the document converter's fonts. A file from before them keeps no legacy font
  // and has the Noto fonts; list entries that are not objects with a string "name" and "script"
  // are skipped, the rest kept as written.
  std::vector<legacyFontName> LegacyFonts;
  std::string UnicodeFontKn = kUnicodeFontKn;
  std::string UnicodeFontDev = kUnicodeFontDev;
  std::string LegacyFontKn;
  std::string LegacyFontDev;

  bool operator==(const settingsFile&) const = default;
};

// Reads a settings document. Member names match exactly, else without regard to ASCII case; a
// member of the wrong type (or null) leaves its field zero (the exclusion list: its default, and
// entries that are not strings are skipped); anything that is not one well-formed JSON object
// leaves every field as settingsFile{} has it. Never throws.
settingsFile decodeSettings(std::string_view bytes);
// The twelve members, then "exclude", "showStrip", "legacyFonts" (objects {"name","script"}),
// "unicodeFontKn", "unicodeFontDev", "legacyFontKn" and "legacyFontDev", in the fixed order, one
// per line, one-space indent, no final newline.
std::string encodeSettings(const settingsFile& f);

// "QOLU by VantSila" under the user's local application-data folder (Windows) or the XDG data
// folder (Linux); created with its parents on every call. The bare name when no base is known.
std::filesystem::path dataDir();
inline constexpr const char* kDataFolderName = "QOLU by VantSila";

// Where loadSettings and saveSettingsLocked work. The program keeps the default (the system's
// files in dataDir()); tests point it at a temporary folder or a fake before any other task runs.
struct settingsPlace {
  disk::Files* files = nullptr;           // null: disk::systemFiles()
  std::filesystem::path dir;              // empty: dataDir()
  std::function<std::time_t()> now = {};  // names the kept bad file; null: the system clock
};
void setSettingsPlace(settingsPlace place);

// What the user is told about settings.json: the answer to a change that was not saved, the
// tray's notice when saving starts to fail, and the notice of a file that could not be read.
inline constexpr const char* kSettingNotSaved = "The setting could not be saved.";
inline constexpr const char* kSettingsNotSavedNotice =
    "QOLU could not save its settings. Your change applies until QOLU closes.";
std::string settingsResetNotice(std::string_view keptName);

// Where those notices go (the tray); called once for a kept bad file and once at the start of each
// run of failed saves, possibly with stateLock held, so it may only hand the text on.
void setSettingsNotify(std::function<void(const std::string& text)> notify);
// The newest notice not yet shown to a page, then "" until there is another; the caller holds
// stateLock.
std::string takeSettingsNoticeLocked();

// Reads settings.json into the shared state (app/state.h); once, at start-up, after the command
// line was scanned. A file that cannot be read sets firstRun. A file that is not a settings
// document is first renamed to settings.json.bad-YYYYMMDD-HHMMSS (UTC; "-2", "-3", ... when that
// name is taken), so the next save cannot overwrite what the user wrote, and the user is told.
void loadSettings();
// Writes the whole shared state to settings.json; the caller holds stateLock. false when the file
// could not be written: the in-memory state stays, the next save tries again, and the first
// failure after a success (or the start) is told through the notify link.
bool saveSettingsLocked();

}  // namespace app
