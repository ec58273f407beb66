// The app window: the profile's Preferences before each launch, the browser's arguments, and
// showWindow's choice between raising, holding off, launching and telling the user.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "server/window.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Each instance owns a folder of its own and removes it with its contents at the end of the scope.
// mkdtemp writes the unique name over the X characters in place, so it needs a writable string.
// The destructor uses the error_code overload so that a failed removal does not throw.
struct tempDir {
  fs::path path;
  tempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qolu-window-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~tempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ofstream does not create folders, so the parents are made first. The temporary stream is closed
// at the end of its statement, so the bytes are in the file when this returns.
void spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// On a const json, operator[] inserts nothing and requires the key to exist, so use this only
// where every level of the path is present.
json micOf(const json& prefs) {
  return prefs["profile"]["content_settings"]["exceptions"]["media_stream_mic"];
}

TEST(AppWindow, ResetWindowZoomRewritesPreferences) {
  // In these initializers a list whose elements are all pairs starting with a string becomes an
  // object, and any other list becomes an array: {{"other", 2}} is {"other":2}, but {1} is [1].
  const json allow = {{"setting", 1}};
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no Preferences file
    // The expected microphone exceptions name this port and the fixed 47821. Port 50000 gives two
    // entries, 47821 gives one because both keys are the same, and 0 adds none of its own.
    int port;
    json expected;
    // clang-format off
  } cases[] = {
      {"zoom members go, the rest stays",
       R"({"partition":{"per_host_zoom_levels":{"x":{"a":1}},"default_zoom_level":1.5,"other":2},"keep":[1]})",
       50000,
       {{"partition", {{"other", 2}}},
        {"keep", {1}},
        {"profile",
         {{"content_settings",
           {{"exceptions",
             {{"media_stream_mic", {{"http://127.0.0.1:50000,*", allow}, {"http://127.0.0.1:47821,*", allow}}}}}}}}}}},
      // clang-format on
      {"no file: a fresh one",
       std::nullopt,
       47821,
       {{"profile",
         {{"content_settings",
           {{"exceptions", {{"media_stream_mic", {{"http://127.0.0.1:47821,*", allow}}}}}}}}}}},
      {"port not known yet: the fixed port only",
       std::nullopt,
       0,
       {{"profile",
         {{"content_settings",
           {{"exceptions", {{"media_stream_mic", {{"http://127.0.0.1:47821,*", allow}}}}}}}}}}},
      {"members on the way that are not objects are replaced; other exceptions and a partition "
       "that is no object stay",
       R"({"partition":7,"profile":{"name":"x","content_settings":{"exceptions":{"media_stream_mic":[],"cookies":{"a":1}}}}})",
       47822,
       {{"partition", 7},
        {"profile",
         {{"name", "x"},
          {"content_settings",
           {{"exceptions",
             {{"cookies", {{"a", 1}}},
              {"media_stream_mic",
               {{"http://127.0.0.1:47822,*", allow}, {"http://127.0.0.1:47821,*", allow}}}}}}}}}}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps files of one case from reaching the next.
    tempDir dir;
    const fs::path dflt = dir.path / "window" / "Default";
    if (c.before) spit(dflt / "Preferences", *c.before);
    // The icon files are planted so that the directory listing at the end can show they were
    // removed.
    spit(dflt / "Favicons", "icons");
    spit(dflt / "Favicons-journal", "journal");
    server::resetWindowZoom(dir.path / "window", c.port);
    const std::string after = slurp(dflt / "Preferences");
    // With exceptions off, malformed output parses to a discarded value, which fails the
    // comparison and prints the text instead of throwing.
    EXPECT_EQ(json::parse(after, nullptr, false), c.expected) << c.what << "\n" << after;
    EXPECT_EQ(after.find('\n'), std::string::npos) << c.what << ": written compact";
    // The favicons are gone and the new file took the old one's place: nothing else is left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dflt)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Preferences"}) << c.what;
  }
}

// The inputs are an array, an object cut off in the middle, an empty file, a bare string, and an
// object behind bytes that are not UTF-8. None of them parses to a JSON object, so there is
// nothing to edit and the file must keep its bytes.
TEST(AppWindow, ResetWindowZoomLeavesPreferencesThatAreNoObjectByteForByte) {
  for (const char* before :
       {"[1, 2]", "{\"partition\": {\"default_zoom_level\": 1", "", "\"text\"", "\xff\xfe{}"}) {
    tempDir dir;
    const fs::path prefs = dir.path / "Default" / "Preferences";
    spit(prefs, before);
    spit(dir.path / "Default" / "Favicons", "icons");
    server::resetWindowZoom(dir.path, 50000);
    EXPECT_EQ(slurp(prefs), before);
    // Removing the icons does not depend on the Preferences being usable.
    EXPECT_FALSE(fs::exists(dir.path / "Default" / "Favicons")) << before;
  }
}

// Comparing whole vectors pins the order as well as the content. The profile path contains spaces
// and still stays one unquoted element; quoting belongs to windowsCommandLine.
TEST(AppWindow, BrowserArgumentsInTheirOrder) {
  // clang-format off
  const std::vector<std::string> expected = {
      "--app=http://127.0.0.1:50123/?t=f00d",
      "--user-data-dir=/data/QOLU by VantSila/window",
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
  // clang-format on
  EXPECT_EQ(server::windowArguments(50123, "f00d", "/data/QOLU by VantSila/window"), expected);
}

// The match is by case and anchored at the first byte. "QOLU by Vant Sila" is 17 bytes long, so
// the 16 bytes of "QOLU by Vant Sil" are too few, and a leading space shifts the name out of
// place.
TEST(AppWindow, TitleRuleIsTheFirstSeventeenBytes) {
  struct Case {
    const char* title;
    bool app;
  } cases[] = {
      {"QOLU by Vant Sila", true},
      {"QOLU by Vant Sila - Kannada", true},  // another program with the same start counts too
      {"QOLU by Vant Sil", false},
      {"qolu by vant sila", false},
      {" QOLU by Vant Sila", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(server::isAppWindowTitle(c.title), c.app) << c.title;
}

// A system with a scripted clock and browser; it records what showWindow asked of it.
struct fakeSystem final : server::WindowSystem {
  bool windowOpen = false;
  int raised = 0;
  fs::path browser = "/usr/bin/chromium";
  bool launchFails = false;
  std::vector<std::vector<std::string>> launches;
  std::vector<std::string> errors;
  // Starting 1000 hours after the epoch puts a default time_point far outside the 4 s hold-off, so
  // it could not be mistaken for a recent launch.
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + 1000h;

  // Only successful raises are counted; the result tells showWindow whether a window was there.
  bool raiseAppWindow() override {
    if (windowOpen) ++raised;
    return windowOpen;
  }
  fs::path findBrowser() override { return browser; }
  // A failed start returns before it is recorded, so launches holds only the starts that worked.
  bool launch(const fs::path& b, const std::vector<std::string>& args, std::string& error) override {
    EXPECT_EQ(b, browser);
    if (launchFails) {
      error = "No such file or directory";
      return false;
    }
    launches.push_back(args);
    return true;
  }
  void showError(const std::string& message) override { errors.push_back(message); }
  std::chrono::steady_clock::time_point now() override { return clock; }
};

// GoogleTest builds a new fixture for each test, so the launch record, the clock and the folder
// start fresh every time. The profile folder is only named here, not created, which lets a test
// check whether showWindow made it.
class AppWindowShow : public ::testing::Test {
 protected:
  tempDir dir;
  fakeSystem sys;
  server::windowLaunches launches;
  fs::path profile() const { return dir.path / "window"; }
  void show() { server::showWindow(sys, launches, profile(), 50123, "f00d"); }
};

// The calls come 0, 1000, 3999 and 4000 ms after the first launch, and only the first and last
// start a browser. The hold-off therefore ends at exactly 4 s. Had the ignored calls restarted it,
// the last one would come just 1 ms into a new hold-off and launch nothing.
TEST_F(AppWindowShow, LaunchesOncePerHoldOff) {
  show();
  // ASSERT stops the test here, because the next line reads element 0.
  ASSERT_EQ(sys.launches.size(), 1u);
  EXPECT_EQ(sys.launches[0], server::windowArguments(50123, "f00d", profile()));
  // The profile was prepared for this launch's port.
  json prefs = json::parse(slurp(profile() / "Default" / "Preferences"));
  EXPECT_TRUE(micOf(prefs).contains("http://127.0.0.1:50123,*"));

  sys.clock += 1s;
  show();  // the first window is still coming up
  EXPECT_EQ(sys.launches.size(), 1u);
  sys.clock += 2999ms;
  show();
  EXPECT_EQ(sys.launches.size(), 1u);
  sys.clock += 1ms;  // 4 s after the launch; the ignored calls did not move the hold-off
  show();
  EXPECT_EQ(sys.launches.size(), 2u);
  EXPECT_TRUE(sys.errors.empty());
}

// The clock stands still for the whole test, so two raises at the same instant show that raising
// is not limited by time.
TEST_F(AppWindowShow, OpenWindowIsRaisedInsteadOfLaunched) {
  sys.windowOpen = true;
  show();
  show();
  EXPECT_EQ(sys.raised, 2);
  EXPECT_TRUE(sys.launches.empty());
  // Raising is no launch: once the window is gone, the next call launches at once.
  sys.windowOpen = false;
  show();
  EXPECT_EQ(sys.launches.size(), 1u);
}

TEST_F(AppWindowShow, NoBrowserTellsTheUserAndPreparesNothing) {
  // An empty path is how findBrowser reports that it found nothing.
  sys.browser.clear();
  show();
  ASSERT_EQ(sys.errors.size(), 1u);
  EXPECT_EQ(sys.errors[0],
            "QOLU needs Microsoft Edge or Google Chrome to show its window. Please install Edge from "
            "https://www.microsoft.com/edge.");
  EXPECT_TRUE(sys.launches.empty());
  // The browser is looked for before the profile is touched, so without one not even the folder
  // appears.
  EXPECT_FALSE(fs::exists(profile()));
  sys.clock += 1s;  // a trigger right after the message does not repeat it
  show();
  EXPECT_EQ(sys.errors.size(), 1u);
}

TEST_F(AppWindowShow, FailedStartShowsTheSystemsError) {
  sys.launchFails = true;
  show();
  ASSERT_EQ(sys.errors.size(), 1u);
  // The text after the colon is what launch wrote into its error argument.
  EXPECT_EQ(sys.errors[0], "Could not open the QOLU window: No such file or directory");
}

// An argument that is empty or contains a space is put in quotes, and a quote inside gets a
// backslash. Backslashes are doubled only in front of a quote, including the closing one:
// otherwise the last backslash of "C:\dir with space\" would escape it. For x\"y z the one
// backslash becomes two and the quote adds a third, giving x\\\"y z.
TEST(AppWindow, WindowsCommandLineSplitsBackIntoTheArguments) {
  struct Case {
    std::vector<std::string> argv;
    const char* line;
    // clang-format off
  } cases[] = {
      {{"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe", "--no-pings"},
       "\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --no-pings"},
      // clang-format on
      {{"a.exe", "--user-data-dir=C:\\Users\\A B\\AppData\\Local\\QOLU by VantSila\\window"},
       "a.exe \"--user-data-dir=C:\\Users\\A B\\AppData\\Local\\QOLU by VantSila\\window\""},
      {{"a.exe", "C:\\dir with space\\"}, "a.exe \"C:\\dir with space\\\\\""},  // closing quote kept
      {{"a.exe", "say \"hi\""}, "a.exe \"say \\\"hi\\\"\""},
      {{"a.exe", "x\\\"y z"}, "a.exe \"x\\\\\\\"y z\""},
      {{"a.exe", ""}, "a.exe \"\""},
      {{"a.exe", "C:\\no\\space\\"}, "a.exe C:\\no\\space\\"},  // unquoted: backslashes as they are
  };
  for (const Case& c : cases) EXPECT_EQ(server::windowsCommandLine(c.argv), c.line) << c.line;
}

// Two browsers under three base folders make six candidates. With ProgramFiles(x86) empty, its two
// drop out and four remain, with every Edge path ahead of the Chrome ones.
TEST(AppWindow, WindowsBrowserCandidatesInOrderSkippingEmptyBases) {
  auto env = [](const char* name) -> std::string {
    std::string n = name;
    if (n == "ProgramFiles") return "C:\\PF";
    if (n == "LOCALAPPDATA") return "C:\\U\\L";
    return "";  // no ProgramFiles(x86) on a 32-bit system
  };
  // clang-format off
  const std::vector<std::string> expected = {
      "C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe",
      "C:\\U\\L\\Microsoft\\Edge\\Application\\msedge.exe",
      "C:\\PF\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\U\\L\\Google\\Chrome\\Application\\chrome.exe",
  };
  // clang-format on
  EXPECT_EQ(server::windowsBrowserCandidates(env), expected);
  // Returning the variable's own name as its value makes each path show which base it was built
  // from.
  auto all = [](const char* name) { return std::string(name); };
  const auto six = server::windowsBrowserCandidates(all);
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six[0], "ProgramFiles(x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  // The bases are not tried in the same order for both: Edge begins with ProgramFiles(x86), Chrome
  // with ProgramFiles.
  EXPECT_EQ(six[3], "ProgramFiles\\Google\\Chrome\\Application\\chrome.exe");
}

TEST(AppWindow, FindOnPathTakesTheFirstNameThatIsAnExecutableFile) {
  tempDir a, b;
  spit(a.path / "microsoft-edge", "#!/bin/sh\n");    // not executable
  // A folder with mode 0755 passes a plain test for execute permission, so the search must also
  // check that the entry is a file.
  fs::create_directories(a.path / "google-chrome");  // a folder
  ::chmod((a.path / "google-chrome").c_str(), 0755);
  spit(b.path / "chromium", "#!/bin/sh\n");
  ::chmod((b.path / "chromium").c_str(), 0755);
  const std::vector<std::string> names = {"microsoft-edge", "google-chrome", "chromium"};
  // The doubled colon puts an empty entry between the two folders, and the search has to get past
  // it.
  const std::string path = a.path.string() + "::" + b.path.string();
  EXPECT_EQ(server::findOnPath(path, names), b.path / "chromium");

  spit(b.path / "google-chrome", "#!/bin/sh\n");  // an earlier name wins over an earlier folder
  ::chmod((b.path / "google-chrome").c_str(), 0755);
  EXPECT_EQ(server::findOnPath(path, names), b.path / "google-chrome");
  // The first folder holds only a file without execute permission and a directory, so nothing
  // qualifies and the result is an empty path, as it is for an empty search path.
  EXPECT_EQ(server::findOnPath(a.path.string(), names), fs::path());
  EXPECT_EQ(server::findOnPath("", names), fs::path());
}

}  // namespace
