// The start-up sequence with fakes for every step: what runs, in which order, and what a second
// instance, a server that cannot start, "--first-setup", "--hidden" and the font conditions change.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "state/settings.h"
#include "app/startup_order.h"
#include "state/state.h"

namespace {

namespace fs = std::filesystem;
using steps = std::vector<std::string>;

// Drives app::runStartup with closures that append their names to ran, so one list comparison
// shows both which steps ran and their order. The other members are the answers those closures
// give; they are read through this at call time, so a test may change them between runs.
// Command-line flags take another path: scanCommandLine's result goes into the global
// app::startup, which must be set before runStartup. That global, the settings place and
// app::state are shared by the whole process, so SetUp and TearDown put them back around each
// test.
class AppStartupOrder : public ::testing::Test {
 protected:
  fs::path dir;
  steps ran;
  bool running = false, available = true, fontsDone = false;
  std::string locale = "en-US", serverError, noFonts;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qolu-order-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a
    // std::string.
    dir = ::mkdtemp(tmpl.data());
    app::setSettingsPlace({nullptr, dir});
    app::startup = {};
  }
  void TearDown() override {
    app::startup = {};
    app::setSettingsPlace({nullptr, dir / "sink"});
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      app::state = app::sharedState{};
    }
    // With an error_code a failed removal does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  app::startupSteps fakes() {
    app::startupSteps s;
    s.alreadyRunning = [this] {
      ran.push_back("alreadyRunning");
      return running;
    };
    s.handOver = [this](bool on) { ran.push_back(on ? "handOver(on)" : "handOver(show)"); };
    s.initPlatform = [this] { ran.push_back("initPlatform"); };
    // Replaces the whole state, so anything stored in it before this step is lost. Each run that
    // gets this far counts as a first run, which is what lets the locale choose the typing
    // language.
    s.loadSettings = [this] {
      ran.push_back("loadSettings");
      std::lock_guard<std::mutex> lock(app::stateLock);
      app::state = app::sharedState{};
      app::state.firstRun = true;
      app::state.fontsDone = fontsDone;
    };
    s.userLocale = [this] {
      ran.push_back("userLocale");
      return locale;
    };
    s.loginSet = [this](bool login, bool autoOn) {
      ran.push_back(std::string("loginSet(") + (login ? "1" : "0") + "," + (autoOn ? "1" : "0") + ")");
    };
    // Records the typing language at the moment the server starts, which proves that the locale
    // was applied earlier. The step takes stateLock itself, so runStartup must not hold that mutex
    // when calling it. An empty result means the server started.
    s.startLocal = [this] {
      std::lock_guard<std::mutex> lock(app::stateLock);
      ran.push_back("startLocal lang=" + app::state.keysLang);
      return serverError;
    };
    s.fatal = [this](const std::string& m) { ran.push_back("fatal: " + m); };
    s.hookSet = [this] { ran.push_back("hookSet"); };
    s.showWindow = [this] { ran.push_back("showWindow"); };
    s.backgroundTasks = [this] { ran.push_back("backgroundTasks"); };
    // Adds nothing to ran, so the expected lists say nothing about when the variable is read.
    s.noFontsVariable = [this] { return noFonts; };
    s.fontsAvailable = [this] {
      ran.push_back("fontsAvailable");
      return available;
    };
    s.installFontsLater = [this] { ran.push_back("installFontsLater"); };
    // Runs that end before the GUI also return 0 in these tests, so only ran tells the two apart.
    s.runGUI = [this] {
      ran.push_back("runGUI");
      return 0;
    };
    return s;
  }
};

TEST_F(AppStartupOrder, AFirstStartRunsEveryStepInOrder) {
  EXPECT_EQ(app::runStartup(fakes()), 0);
  EXPECT_EQ(ran, (steps{"alreadyRunning", "initPlatform", "loadSettings", "userLocale", "startLocal lang=kn",
                        "hookSet", "showWindow", "backgroundTasks", "fontsAvailable", "installFontsLater",
                        "runGUI"}));
}

TEST_F(AppStartupOrder, ASecondInstanceHandsOverAndEnds) {
  running = true;
  EXPECT_EQ(app::runStartup(fakes()), 0);
  EXPECT_EQ(ran, (steps{"alreadyRunning", "handOver(show)"}));
  ran.clear();
  app::startup = app::scanCommandLine({"--switch"});
  EXPECT_EQ(app::runStartup(fakes()), 0);
  EXPECT_EQ(ran, (steps{"alreadyRunning", "handOver(on)"}));  // nothing of its own: no settings, no window
}

TEST_F(AppStartupOrder, AServerThatCannotStartIsFatalBeforeAnyHook) {
  serverError = "address in use";
  EXPECT_EQ(app::runStartup(fakes()), 0);
  EXPECT_EQ(ran, (steps{"alreadyRunning", "initPlatform", "loadSettings", "userLocale", "startLocal lang=kn",
                        "fatal: QOLU could not start: address in use"}));
}

TEST_F(AppStartupOrder, FirstSetupLocaleAndHidden) {
  app::startup = app::scanCommandLine({"--first-setup", "--hidden"});
  locale = "hi-IN";  // a first run in Hindi types Hindi from the start, before the server answers
  EXPECT_EQ(app::runStartup(fakes()), 0);
  // The login step falls between the locale and the server, and showWindow is missing because of
  // "--hidden".
  EXPECT_EQ(ran, (steps{"alreadyRunning", "initPlatform", "loadSettings", "userLocale", "loginSet(1,1)",
                        "startLocal lang=hi", "hookSet", "backgroundTasks", "fontsAvailable",
                        "installFontsLater", "runGUI"}));
  // The fake loadSettings put in a fresh state during the run, so flags set before loading would
  // have been wiped.
  std::lock_guard<std::mutex> lock(app::stateLock);
  EXPECT_TRUE(app::state.autoOn);
  EXPECT_TRUE(app::state.keysOn);
  EXPECT_TRUE(app::state.showSwitch);
}

TEST_F(AppStartupOrder, FontsAreInstalledOnlyWhenDueAndAllowed) {
  struct Case {
    bool done;
    const char* variable;
    bool available;
    bool installs;
  } cases[] = {
      {false, "", true, true},
      {true, "", true, false},    // installed before
      {false, "1", true, false},  // QOLU_NO_FONTS=1
      {false, "", false, false},  // no fonts beside the program
  };
  // Only the first row meets all three conditions; each other row breaks exactly one, so a wrong
  // result points at its condition.
  for (const Case& c : cases) {
    ran.clear();
    fontsDone = c.done;
    noFonts = c.variable;
    available = c.available;
    app::startup = app::scanCommandLine({"--hidden"});
    EXPECT_EQ(app::runStartup(fakes()), 0);
    const bool installed = std::find(ran.begin(), ran.end(), "installFontsLater") != ran.end();
    EXPECT_EQ(installed, c.installs) << c.done << " '" << c.variable << "' " << c.available;
    EXPECT_EQ(ran.back(), "runGUI");
  }
}

// An empty std::function throws when called, so each optional step has to be tested first. The
// fonts are still looked for without an installer, and "--first-setup" still completes without a
// login step.
TEST_F(AppStartupOrder, StepsAPlatformLacksAreSkipped) {
  app::startupSteps s = fakes();
  s.initPlatform = nullptr;
  s.loginSet = nullptr;
  s.installFontsLater = nullptr;
  app::startup = app::scanCommandLine({"--first-setup"});
  EXPECT_EQ(app::runStartup(s), 0);
  EXPECT_EQ(ran, (steps{"alreadyRunning", "loadSettings", "userLocale", "startLocal lang=kn", "hookSet",
                        "showWindow", "backgroundTasks", "fontsAvailable", "runGUI"}));
}

}  // namespace
