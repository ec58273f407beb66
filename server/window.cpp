/*
 * Opens the app window by starting a browser, unless one is already open and can be raised.
 * showWindow holds windowLock from the raise attempt to the launch; in between it picks the
 * browser, prepares the profile and builds the arguments. The profile comes before the launch
 * because the browser reads Preferences as it starts. System calls go through WindowSystem, while
 * the two Windows helpers at the end only build strings and get the environment passed in.
 */
#include "server/window.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/utf8.h"
#include "state/settings.h"
#include "server/server.h"
#include "server/token.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A missing member, or one of another type, becomes an empty object, so calls can be nested to
// walk down a path without a type error.
json& objectMember(json& parent, const char* key) {
  json& m = parent[key];
  if (!m.is_object()) m = json::object();
  return m;
}

std::string micKey(int port) { return "http://127.0.0.1:" + std::to_string(port) + ",*"; }

// An empty argument needs quotes too, or it would vanish from the command line.
bool needsQuotes(const std::string& a) {
  return a.empty() || a.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

// Only the start is compared, so a title with more text after the app's name still matches.
bool isAppWindowTitle(std::string_view title) {
  const std::string_view app(kAppTitle);
  return title.size() >= app.size() && title.substr(0, app.size()) == app;
}

void resetWindowZoom(const fs::path& profile, int port) {
  const fs::path dflt = profile / "Default";
  std::error_code ec;
  // Errors are ignored: on a first run neither file exists. The journal goes with its database so
  // that it cannot be applied to a new one.
  fs::remove(dflt / "Favicons", ec);
  fs::remove(dflt / "Favicons-journal", ec);

  const fs::path prefsPath = dflt / "Preferences";
  json prefs = json::object();
  std::string bytes;
  if (disk::systemFiles().read(prefsPath, bytes)) {
    // With exceptions off, a syntax error yields a discarded value, which is not an object either,
    // so one check covers both cases. When the file cannot be read, prefs stays empty and a new
    // file is written.
    prefs = json::parse(bytes, nullptr, false);
    // The browser's own file in a form we do not understand: better left alone than rewritten.
    if (!prefs.is_object()) return;
  }
  if (auto it = prefs.find("partition"); it != prefs.end() && it->is_object()) {
    it->erase("per_host_zoom_levels");
    it->erase("default_zoom_level");
  }
  json& mic = objectMember(
      objectMember(objectMember(objectMember(prefs, "profile"), "content_settings"), "exceptions"),
      "media_stream_mic");
  // Equal ports write the same key twice, which changes nothing.
  for (int p : {port, kDefaultPort})
    if (p != 0) mic[micKey(p)] = json{{"setting", 1}};

  // On a first launch the folder does not exist yet, and the write below needs it.
  fs::create_directories(dflt, ec);
  // Replaced whole: the browser must never find half a file, which it would throw away with
  // everything else the profile remembers.
  disk::replaceFile(disk::systemFiles(), prefsPath,
                    prefs.dump(-1, ' ', false, json::error_handler_t::replace));
}

void resetWindowZoom(const fs::path& profile) { resetWindowZoom(profile, localPort.load()); }

// The separate user-data-dir makes the browser run apart from the user's normal one, with its own
// settings.
std::vector<std::string> windowArguments(int port, std::string_view token, const fs::path& profile) {
  return {
      "--app=" + launchAddress(port, token),
      "--user-data-dir=" + text::pathUtf8(profile),
      "--window-size=1240,860",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,msEdgeSidebarV2,EdgeCollections,msEdgeShopping,msUndersideButton",
      "--hide-crash-restore-bubble",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-pings",
      "--disable-domain-reliability",
      "--no-service-autorun",
  };
}

void showWindow(WindowSystem& sys, windowLaunches& launches, const fs::path& profile, int port,
                std::string_view token) {
  // Held until the launch is done, so two triggers at once cannot both find no window and start
  // two browsers.
  std::lock_guard<std::mutex> lock(launches.windowLock);
  if (sys.raiseAppWindow()) return;
  const auto now = sys.now();
  if (launches.lastLaunch && now - *launches.lastLaunch < kLaunchHoldOff) return;
  // Set before the browser is looked for, so a failed try starts the hold-off too. After a try at
  // second 10, calls before second 14 return silently.
  launches.lastLaunch = now;
  const fs::path browser = sys.findBrowser();
  if (browser.empty()) {
    sys.showError(kNoBrowserMessage);
    return;
  }
  resetWindowZoom(profile, port);
  std::string error;
  if (!sys.launch(browser, windowArguments(port, token, profile), error))
    sys.showError(kCannotOpenWindow + error);
}

void showWindow() {
  // One instance for all callers; with one per call, neither the lock nor the hold-off would work.
  static windowLaunches launches;
  showWindow(systemWindow(), launches, app::dataDir() / "window", localPort.load(), localToken());
}

std::string windowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    if (!needsQuotes(a)) {
      line += a;
      continue;
    }
    // Backslashes are literal except before a quote, where they come in pairs; so a run of them
    // is doubled when a quote (also the closing one) follows.
    line += '"';
    std::size_t slashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        // One backslash before a quote becomes 1 * 2 + 1 = 3: a pair that reads as one backslash,
        // and one that makes the quote literal.
        line.append(slashes * 2 + 1, '\\');
      } else {
        line.append(slashes, '\\');
      }
      slashes = 0;
      line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
  }
  return line;
}

std::vector<std::string> windowsBrowserCandidates(const std::function<std::string(const char*)>& env) {
  static constexpr const char* edge = "\\Microsoft\\Edge\\Application\\msedge.exe";
  static constexpr const char* chrome = "\\Google\\Chrome\\Application\\chrome.exe";
  // Edge in any folder comes before Chrome, as findBrowser takes the first file that exists.
  const struct {
    const char* base;
    const char* file;
  } order[] = {
      {"ProgramFiles(x86)", edge}, {"ProgramFiles", edge},        {"LOCALAPPDATA", edge},
      {"ProgramFiles", chrome},    {"ProgramFiles(x86)", chrome}, {"LOCALAPPDATA", chrome},
  };
  std::vector<std::string> out;
  for (const auto& c : order) {
    const std::string base = env(c.base);
    // Without a base the path would start at the root of the current drive.
    if (!base.empty()) out.push_back(base + c.file);
  }
  return out;
}

}  // namespace server
