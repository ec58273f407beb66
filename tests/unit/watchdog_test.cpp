// The watchdog over a scripted clock: each 2-second sleep moves the world to what the pages and
// the typing state are at that time, and the test reads when (if ever) the program was ended.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "state/settings.h"
#include "state/state.h"
#include "app/watchdog.h"

namespace {

namespace fs = std::filesystem;

struct world {
  std::size_t streams = 0;
  bool pageSeen = true;
};

struct outcome {
  int quitAt = -1;  // seconds slept when quit was called; -1: never
  std::vector<std::pair<std::string, std::string>> notices;
};

class Watchdog : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qolu-watchdog-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    app::setSettingsPlace({nullptr, dir});
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state = app::sharedState{};
  }
  void TearDown() override {
    app::setSettingsPlace({nullptr, dir / "sink"});
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      app::state = app::sharedState{};
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void typing(bool keysOn, bool showSwitch) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysOn = keysOn;
    app::state.showSwitch = showSwitch;
  }

  std::string savedSettings() const {
    std::ifstream in(dir / "settings.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs the loop for at most `seconds` of fake time; at that point a sleep ends it.
  outcome run(const std::function<world(int second)>& timeline, bool hasTray = true, int seconds = 600) {
    outcome out;
    int now = 0;
    world w;
    app::watchdogLinks l;
    l.sleep = [&](std::chrono::seconds s) {
      EXPECT_EQ(s, std::chrono::seconds(2));
      now += int(s.count());
      if (now > seconds) return false;
      w = timeline(now);
      return true;
    };
    l.quit = [&] {
      EXPECT_EQ(out.quitAt, -1) << "quit twice";
      out.quitAt = now;
    };
    l.notify = [&](const std::string& title, const std::string& text) {
      out.notices.emplace_back(title, text);
    };
    l.hasTray = hasTray;
    l.openStreamsLocked = [&] { return w.streams; };
    l.pageSeenLocked = [&] { return w.pageSeen; };
    app::watchdog(l);
    return out;
  }
};

// A page open for the first 10 seconds, closed from then on.
world closedAfter10(int t) { return {t <= 10 ? 1u : 0u, true}; }

TEST_F(Watchdog, NoPageEverSeenNeverQuits) {
  outcome o = run([](int) { return world{0, false}; });
  EXPECT_EQ(o.quitAt, -1);
  EXPECT_TRUE(o.notices.empty());
}

TEST_F(Watchdog, QuitsSixToEightSecondsAfterTheLastPageClosedWhenNothingKeepsIt) {
  struct Case {
    const char* what;
    bool keysOn, showSwitch, hasTray;
  } cases[] = {
      {"typing off, switch hidden", false, false, true},
      {"no tray: typing and switch keep nothing", true, true, false},
  };
  for (const Case& c : cases) {
    typing(c.keysOn, c.showSwitch);
    outcome o = run(closedAfter10, c.hasTray);
    // First seen closed at 12 s (closed somewhere in 10..12 s): idle 8 at the fourth look.
    EXPECT_EQ(o.quitAt, 18) << c.what;
    EXPECT_TRUE(o.notices.empty()) << c.what;
  }
}

TEST_F(Watchdog, TypingOnWithoutSwitchStaysAndTellsOnce) {
  typing(true, false);
  // Closed at 12 s, opened again 30..40 s, closed for good after that.
  outcome o = run([](int t) { return world{(t <= 10 || (t >= 30 && t <= 40)) ? 1u : 0u, true}; });
  EXPECT_EQ(o.quitAt, -1);
  ASSERT_EQ(o.notices.size(), 1u);
  EXPECT_EQ(o.notices[0].first, "Still typing in every app");
  EXPECT_EQ(o.notices[0].second, "QOLU stays near the clock. Right-click its icon to quit.");
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    EXPECT_TRUE(app::state.trayHint);
  }
  EXPECT_NE(savedSettings().find("\"trayHint\": true"), std::string::npos) << savedSettings();
}

TEST_F(Watchdog, HintShownBeforeOrSwitchOnScreenGivesNoNotice) {
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.trayHint = true;
  }
  typing(true, false);
  outcome o = run(closedAfter10);
  EXPECT_EQ(o.quitAt, -1);
  EXPECT_TRUE(o.notices.empty());

  typing(false, true);
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.trayHint = false;
  }
  o = run(closedAfter10);
  EXPECT_EQ(o.quitAt, -1);
  EXPECT_TRUE(o.notices.empty());
}

TEST_F(Watchdog, AnOpenStreamResetsTheCount) {
  typing(false, false);
  // Closed at 12, 14, 16 (idle 6), a page back at 18, gone again from 20 on.
  outcome o = run([](int t) { return world{(t <= 10 || t == 18) ? 1u : 0u, true}; });
  EXPECT_EQ(o.quitAt, 26);
}

}  // namespace
