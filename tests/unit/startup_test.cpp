// The start-up steps that set the languages: the locale's language early on, and the default
// language found later in the background.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/settings.h"
#include "app/startup.h"
#include "state/state.h"
#include "engines/engines.h"
#include "state/keys_state.h"
#include "state/engine.h"
#include "server/server.h"
#include "server/token.h"
#include "test_token.h"

namespace {

namespace fs = std::filesystem;

// Checks the start-up helpers against real shared state, files and loopback sockets instead of
// fakes. The language tests prepare app::state, call one helper, then read the result back through
// langs() and the settings file through saved(). The single-instance table needs no fixture,
// because the lock's answer and the attempt to open it are passed in. The HandOver tests play the
// first instance: they leave its port in a temporary directory, and server::handOver has to find
// it from that directory alone.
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
    // Without this, saved() would return the previous row's file and a row that expects no save
    // would fail. A missing file is no error, as on the first call from SetUp.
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
  // Call it after reset(), which replaces the whole state and would undo it.
  void firstRun(bool first) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.firstRun = first;
  }
  // Copies both languages under one lock, so the pair belongs to a single moment.
  std::pair<std::string, std::string> langs() {
    std::lock_guard<std::mutex> lock(app::stateLock);
    return {app::state.keysLang, app::state.defaultLang};
  }
  // Gives an empty string when there is no file, which the tests take as "nothing was saved".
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
    // For "ta-LK" with first false, the default becomes "ta" while typing stays at the initial
    // "kn"; with first true, "hi-IN" sets both.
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
    // The callback stands in for the event channel and keeps each message, so the test can check
    // their number as well as their text.
    app::adoptDefaultLang(c.code, [&](const nlohmann::ordered_json& e) { sent.push_back(e); });
    EXPECT_EQ(langs(), std::make_pair(std::string(c.keysLang), std::string(c.defaultLang))) << c.code;
    EXPECT_EQ(!saved().empty(), c.saved) << c.code;
    if (c.saved) {
      EXPECT_NE(saved().find("\"defaultLang\": \"" + std::string(c.code) + "\""), std::string::npos);
    }
    // Has to be an ASSERT, since sent[0] below must not be read from an empty vector.
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.code;
    if (c.sent) {
      // The text comparison depends on ordered_json keeping insertion order: "type" comes before
      // "lang".
      EXPECT_EQ(sent[0].dump(), R"({"type":"deflang","lang":")" + std::string(c.code) + "\"}");
    }
  }
}

// The switch's visibility is stored inverted: showSwitch true in the state is "hideSwitch": false
// in the file.
TEST_F(AppStartup, FirstSetupTurnsTypingSwitchAndAutoStartOnAndSaves) {
  app::applyFirstSetup();
  const std::string f = saved();
  for (const char* m : {"\"keysOn\": true", "\"autoOn\": true", "\"hideSwitch\": false"})
    EXPECT_NE(f.find(m), std::string::npos) << m << "\n" << f;
  std::lock_guard<std::mutex> lock(app::stateLock);
  EXPECT_TRUE(app::state.keysOn && app::state.autoOn && app::state.showSwitch);
}

}  // namespace

TEST(SingleInstance, TheLocksAnswerSaysWhetherAnotherInstanceRuns) {
  using app::lockAnswer;
  // clang-format off
  struct Case { lockAnswer answer; bool opens; bool running; const char* why; } cases[] = {
      {lockAnswer::kCreated, true,  false, "this start made the lock"},
      {lockAnswer::kExists,  false, true,  "the lock was there"},
      {lockAnswer::kDenied,  false, true,  "an elevated first instance's lock"},
      {lockAnswer::kFailed,  true,  true,  "another failure, but the lock opens as it stands"},
      {lockAnswer::kFailed,  false, false, "no lock at all: run rather than refuse"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Counts the attempts to open the lock. Only kFailed leaves the question undecided, so the
    // other answers must settle it without a call.
    int asked = 0;
    const bool running = app::instanceRunning(c.answer, [&] {
      ++asked;
      return c.opens;
    });
    EXPECT_EQ(running, c.running) << c.why;
    EXPECT_EQ(asked, c.answer == lockAnswer::kFailed ? 1 : 0) << c.why;
  }
  // With no way to try the lock, a failure counts as not running, and the empty function must not
  // be called.
  EXPECT_FALSE(app::instanceRunning(lockAnswer::kFailed, {}));
}

class HandOver : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qolu-handover-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it. Opening truncates, so each row replaces the last.
  void record(const std::string& bytes) { std::ofstream(dir / server::kPortFile, std::ios::binary) << bytes; }
};

// Valid ports are 1 to 65535, with a trailing newline allowed. "65535" is taken as it stands,
// while "65536" and "12ab" fall back to kDefaultPort rather than being clipped or read in part.
TEST_F(HandOver, RecordedPortIsReadAndAnythingElseMeansTheFixedOne) {
  EXPECT_EQ(server::recordedPort(dir), server::kDefaultPort) << "no file";
  // clang-format off
  struct Case { const char* bytes; int port; } cases[] = {
      {"51234", 51234}, {"51234\n", 51234}, {"1", 1}, {"65535", 65535},
      {"", server::kDefaultPort}, {"0", server::kDefaultPort}, {"65536", server::kDefaultPort},
      {"-5", server::kDefaultPort}, {"12ab", server::kDefaultPort}, {"999999", server::kDefaultPort},
  };
  // clang-format on
  for (const Case& c : cases) {
    record(c.bytes);
    EXPECT_EQ(server::recordedPort(dir), c.port) << c.bytes;
  }
}

TEST_F(HandOver, ReachesTheFirstInstanceOnThePortItRecorded) {
  // Atomic because the handlers run on the server's threads while the test reads the counts on its
  // own.
  std::atomic<int> shows{0}, keys{0};
  server::router r;
  server::addRoute(r, "/api/show", server::verbs::kChange, 64,
                   [&](const httplib::Request&, httplib::Response& w, const std::string&) {
                     ++shows;
                     w.set_content("{}", "application/json");
                   });
  server::addRoute(r, "/api/keys", server::verbs::kChange, 64,
                   [&](const httplib::Request&, httplib::Response& w, const std::string& body) {
                     // Counts only this exact body, so a request to the right route with other
                     // content still fails the test.
                     if (body == R"({"on":true})") ++keys;
                     w.set_content("{}", "application/json");
                   });
  std::string error;
  // Port 0 lets the system pick a free port, which port() then reports.
  auto first = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
  ASSERT_TRUE(first) << error;
  // If the two were equal, a hand-over that ignored the recorded port would still arrive and the
  // test would prove nothing.
  ASSERT_NE(first->port(), server::kDefaultPort);
  record(std::to_string(first->port()));
  // handOver is given only the directory, so the token must be there beside the port before the
  // first call.
  ASSERT_TRUE(server::writeTokenFile(dir, testing_http::kTestToken));
  server::handOver(false, dir);
  server::handOver(true, dir);
  // One each after two calls: handOver(false) asks for the window only, and handOver(true) turns
  // typing on without also asking for the window.
  EXPECT_EQ(shows.load(), 1);
  EXPECT_EQ(keys.load(), 1);
}

TEST_F(HandOver, AFirstInstanceThatNeverAnswersIsGivenUpOn) {
  // A listener whose connections the system accepts and nobody ever reads.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  // The port was left at zero for bind, so the number the system chose has to be read back before
  // it can be recorded.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  record(std::to_string(ntohs(a.sin_port)));
  // It gives up after its time-out; the bound here is only far beyond that, to catch a wait for good.
  auto done = std::async(std::launch::async, [this] { server::handOver(false, dir); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10 * server::kHandOverSeconds)), std::future_status::ready)
      << "the hand-over waits for an instance that never answers";
  // And it did knock at the recorded port: its connection is waiting there.
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  // Non-blocking, so if nobody connected, accept returns -1 and the check fails instead of hanging
  // the test.
  const int knocked = ::accept(fd, nullptr, nullptr);
  EXPECT_GE(knocked, 0);
  if (knocked >= 0) ::close(knocked);
  ::close(fd);
}
