#pragma once
// The font collection delivered in the "fonts" folder beside the program: installing it for the
// current user (copy into the per-user font folder, register, make available at once), the
// progress the pages see as the fonts-state message, and the installed TrueType files that stand
// in for the pages' web fonts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace fonts {

// What the installer needs from the system. fonts_win.cpp gives Windows' (the per-user font
// folder, the registry, GDI); fonts_posix.cpp gives a Linux build's, which installs nothing but
// still serves the delivered files to the pages. Tests give fakes.
struct System {
  // False where fonts are never installed: nothing is available and a run does nothing.
  virtual bool installs() = 0;
  // The per-user font folder, created with its parents on every call; empty when unknown.
  virtual std::filesystem::path userFontDir() = 0;
  // The "fonts" folder beside the running executable; empty when that folder is unknown.
  virtual std::filesystem::path sourceDir() = 0;
  // The files: sizes and reads of both folders, and the atomic replacement of an installed copy.
  virtual disk::Files& files() = 0;
  // The per-user font registration: the value valueName set to the file's full path.
  virtual bool setFontValue(const std::string& valueName, const std::filesystem::path& p) = 0;
  // Makes the font file usable by running programs now; the outcome does not matter.
  virtual void addFontResource(const std::filesystem::path& p) = 0;
  // Tells every top-level window that the set of fonts changed.
  virtual void fontsChanged() = 0;
  // Opens the system's font settings page without waiting for it.
  virtual void openFontSettings() = 0;
  virtual ~System() = default;
};
System& systemFonts();

// What the installer tells the rest of the program. An empty link does nothing.
struct fontLinks {
  std::function<void(const nlohmann::ordered_json&)> broadcast;                   // to every page
  std::function<void(const std::string& title, const std::string& text)> notify;  // tray notice
  std::function<std::chrono::steady_clock::time_point()> now;                     // empty: the steady clock
};

// The collection as the program carries it: the font list ("licence/family/file", in the order
// of installation) and the web-font map (web font file name -> font file name of the list).
struct collection {
  std::vector<std::string> list;
  std::map<std::string, std::string, std::less<>> webFonts;
};
// The built-in list and map, read from the embedded documents on first use (from any number of
// tasks at once); empty when they cannot be read.
const collection& builtInCollection();

// Installs the system, the links and, for tests, a collection in place of the built-in one, and
// resets the progress. Start-up calls it once before any task can reach the installer.
void connectFonts(System& system, fontLinks links, const collection* data = nullptr);

// Guards the progress; never held while taking app::stateLock or broadcasting.
extern std::mutex fontsLock;

// Runs one installation with six workers: returns when it is finished, or at once while another
// run is in progress. Meant for a background task.
void installFonts();

// The fonts-state message {"type":"fonts","available","running","done","failed","total",
// "complete"}, built under fontsLock.
nlohmann::ordered_json fontsState();

// Whether a file named like one of the list's first three fonts is in the per-user font folder
// or the source folder.
bool fontsAvailable();

// Copies the entry's file into the per-user font folder (atomically, so a torn copy is never
// taken for a font) unless a copy of over 1000 bytes with the delivered file's size is there,
// then registers it. True on success.
bool installOneFont(const std::string& path);

// Registers the installed file path under the value for the file name name, and adds the font
// resource. True when the registration value was written.
bool registerFont(const std::filesystem::path& path, const std::string& name);

// The registration's value name: name without its extension, then " (TrueType)".
std::string fontValueName(std::string_view name);

// The per-user font folder (created); empty when it cannot be known.
std::filesystem::path userFontDir();

// For an asset "fonts/<web font>" of the web-font map: the bytes of the font file it stands for,
// from the per-user font folder, else from the source folder. Nothing otherwise.
std::optional<std::string> installedFontFor(std::string_view asset);

// Opens the system's font settings page.
void openFontSettings();

// The notice's text for a run that installed count fonts.
std::string noticeText(std::size_t count);

}  // namespace fonts
