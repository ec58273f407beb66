#pragma once
// The pages' JSON API on the local server: the state bundle, the typing state and options, the
// legacy converters, translation, saving text, voice text, mobile candidates, fonts, shortcuts
// and the app window. What the platform does (the start-up entry, typing into another window,
// fonts, the shortcut, the window) comes in through apiLinks, so both builds and the tests share
// one set of handlers.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"
#include "state/state.h"

namespace server {

inline constexpr const char* kVersion = "1.0.1";

// Body caps of the endpoints, in bytes.
inline constexpr std::size_t kSmallBody = 4096;
inline constexpr std::size_t kTranslateBody = 1 << 20;
inline constexpr std::size_t kLegacyBody = 8 << 20;
inline constexpr std::size_t kSaveBody = 16 << 20;
inline constexpr std::size_t kVoiceBody = 1 << 20;
inline constexpr std::size_t kVoiceErrorBody = 64 << 10;

// A link left empty acts as on a platform where it cannot act: no start-up entry, nothing typed,
// nothing opened, no fonts, no shortcut.
struct apiLinks {
  std::function<bool()> loginGet;                         // the start-up entry exists
  std::function<void(bool login, bool autoOn)> loginSet;  // writes or removes it
  std::function<bool(const std::string& text)> typeIntoTarget;
  std::function<void()> openFontSettings;
  std::function<nlohmann::ordered_json()> fontsState;  // the fonts-state message
  std::function<void()> installFonts;                  // runs one installation; called on a task
  std::function<bool()> makeShortcuts;
  std::function<void()> showWindow;   // called on a task of its own
  std::function<void()> trayRefresh;  // WM_APP_REFRESH to the tray window
  // Where saved texts go: the user's home folder; empty means the system's.
  std::filesystem::path home;
};

// Installs the links the handlers and setOpts use. Start-up calls it once before the server runs;
// tests call it before each case.
void connectAPI(apiLinks links);

// Adds every endpoint of the API to a router (normally localHandler()'s).
void addAPI(router& r);

// The opts-state message {"type":"opts","showSwitch","autoOn","login","exclude","showStrip",
// "legacyFonts":[{"name","script"}],"unicodeFontKn","unicodeFontDev","legacyFontKn","legacyFontDev"}.
// Takes stateLock.
nlohmann::ordered_json optsState();

// Sets the options that are given, saves, keeps the start-up entry in step, refreshes the tray
// and broadcasts the opts-state message. exclude replaces the exclusion list (cleaned as
// app::setExcludedLocked does); showStrip turns the candidate strip on or off. Takes stateLock itself. false when the options could not be
// saved; they still apply for this run.
// The document converter's fonts a POST changes; what is absent stays.
struct documentFontsChange {
  std::optional<std::vector<app::legacyFontName>> legacy;
  std::optional<std::string> unicodeKn, unicodeDev, legacyKn, legacyDev;
};
bool setOpts(std::optional<bool> showSwitch, std::optional<bool> autoOn, std::optional<bool> login,
             std::optional<std::vector<std::string>> exclude = std::nullopt,
             std::optional<bool> showStrip = std::nullopt, documentFontsChange fonts = {});

// A POST's members "legacyFonts" (up to app::kMaxLegacyFonts objects {"name","script"} with a
// valid name and script), "unicodeFontKn", "unicodeFontDev" (valid font names) and "legacyFontKn",
// "legacyFontDev" (valid names, or "" for none). false when one is there with another value.
bool documentFontsMember(const nlohmann::json& body, documentFontsChange& out);

// A POST's "exclude" member: none when it is absent; false when it is there but not an array of
// at most app::kMaxExcluded valid names (app::validExcludeName).
bool excludeMember(const nlohmann::json& body, std::optional<std::vector<std::string>>& out);

// /api/opts's body cap: room for the longest exclusion list and legacy font list with escapes.
inline constexpr std::size_t kOptsBody = 131072;

// The fonts-state message when no font installer is linked.
nlohmann::ordered_json noFontsState();

// Documents/QOLU under home, or QOLU under home when there is no Documents folder; created with
// its parents. Empty, with error filled, when it cannot be made.
std::filesystem::path savedFolder(const std::filesystem::path& home, std::string& error);

// Writes a text file into savedFolder(home), named after name without the
// characters a file name must not have, numbered " (2)" to " (999)" when taken. Returns the path
// written, or fills error and returns an empty path; an existing file is never overwritten.
std::filesystem::path saveUserText(const std::filesystem::path& home, std::string_view name,
                                   std::string_view text, std::string& error);

// The user's home folder (HOME, USERPROFILE); the current folder when there is none.
std::filesystem::path userHome();

// The Kannada legacy guess: no Kannada letter, at least two upper Latin-1 characters, and not
// more than four ASCII letters for each of them.
bool looksLegacyKn(std::string_view text);

}  // namespace server
