// The start-up steps that set the languages: the locale's language early on, and the default
// language found later in the background.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/settings.h"
#include "app/startup.h"
#include "state/state.h"
#include "engines/engines.h"
#include "state/keys_state.h"
#include "state/engine.h"

namespace {

namespace fs = std::filesystem;

class AppStartup : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qolu-startup-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    app::setSettingsPlace({nullptr, dir});
    typing::connectState({});
    reset();
  }
  // Between the rows of a table: the initial state and no settings file.
  void reset() {
    app::clearEngine();
    std::error_code ec;
    fs::remove(dir / "settings.json", ec);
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
  void firstRun(bool first) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.firstRun = first;
  }
  std::pair<std::string, std::string> langs() {
    std::lock_guard<std::mutex> lock(app::stateLock);
    return {app::state.keysLang, app::state.defaultLang};
  }
  std::string saved() {
    std::ifstream in(dir / "settings.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(AppStartup, LocaleLanguage) {
  struct Case {
    const char* locale;
    bool first;
    const char* keysLang;
    const char* defaultLang;
  } cases[] = {
      {"hi-IN", true, "hi", "hi"},  {"HI-in", true, "hi", "hi"},  // the language part is lower-cased
      {"ta-LK", false, "kn", "ta"},  // not a first run: only the default language
      {"ne-NP", true, "kn", ""},     // Nepali is not taken from the locale
      {"en-IN", true, "kn", ""},    {"", true, "kn", ""},
  };
  for (const Case& c : cases) {
    reset();
    firstRun(c.first);
    app::adoptLocaleLang(c.locale);
    EXPECT_EQ(langs(), std::make_pair(std::string(c.keysLang), std::string(c.defaultLang))) << c.locale;
  }
}

TEST_F(AppStartup, DefaultLanguageTask) {
  struct Case {
    const char* code;
    bool first;
    const char* keysLang;
    const char* defaultLang;
    bool saved, sent;
  } cases[] = {
      {"ru", true, "ru", "ru", true, true},   // a catalogue code on a first run types from now on
      {"en", true, "kn", "en", true, true},   // outside the catalogue: the default language only
      {"ru", false, "kn", "ru", true, true},  // not a first run
      {"", true, "kn", "", false, false},     // nothing detected: nothing changes
  };
  for (const Case& c : cases) {
    reset();
    firstRun(c.first);
    std::vector<nlohmann::ordered_json> sent;
    app::adoptDefaultLang(c.code, [&](const nlohmann::ordered_json& e) { sent.push_back(e); });
    EXPECT_EQ(langs(), std::make_pair(std::string(c.keysLang), std::string(c.defaultLang))) << c.code;
    EXPECT_EQ(!saved().empty(), c.saved) << c.code;
    if (c.saved) {
      EXPECT_NE(saved().find("\"defaultLang\": \"" + std::string(c.code) + "\""), std::string::npos);
    }
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.code;
    if (c.sent) {
      EXPECT_EQ(sent[0].dump(), R"({"type":"deflang","lang":")" + std::string(c.code) + "\"}");
    }
  }
}

TEST_F(AppStartup, FirstSetupTurnsTypingSwitchAndAutoStartOnAndSaves) {
  app::applyFirstSetup();
  const std::string f = saved();
  for (const char* m : {"\"keysOn\": true", "\"autoOn\": true", "\"hideSwitch\": false"})
    EXPECT_NE(f.find(m), std::string::npos) << m << "\n" << f;
  std::lock_guard<std::mutex> lock(app::stateLock);
  EXPECT_TRUE(app::state.keysOn && app::state.autoOn && app::state.showSwitch);
}

}  // namespace
