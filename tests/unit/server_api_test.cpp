// The pages' JSON API over real HTTP on 127.0.0.1: every endpoint's answers, bad bodies, the
// options and the start-up entry, saving text files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "state/settings.h"
#include "state/state.h"
#include "engines/engines.h"
#include "event_stream.h"
#include "fake_http.h"
#include "legacy/kannada.h"
#include "mobile/learn_store.h"
#include "base/utf8.h"
#include "server/api.h"
#include "server/events.h"
#include "server/pairing.h"
#include "server/server.h"
#include "state/keys_state.h"
#include "state/engine.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using testing_http::rawStream;

// The opts message's document fonts when none were chosen.
const std::string kFontsTail =
    "\"legacyFonts\":[],\"unicodeFontKn\":\"Noto Sans Kannada\",\"unicodeFontDev\":\"Noto Sans "
    "Devanagari\",\"legacyFontKn\":\"\",\"legacyFontDev\":\"\"";

// Makes a fresh directory under the system's temporary folder and removes it with its contents
// when the object goes out of scope. It is not meant to be copied, since each copy's destructor
// would remove the same directory.
struct tempDir {
  fs::path path;
  tempDir() {
    // mkdtemp replaces the six X's in place and so needs a writable buffer. That is why the
    // template is a local string rather than a literal, and why path is taken from the call's
    // result.
    std::string t = (fs::temp_directory_path() / "qolu-api-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~tempDir() {
    // The error_code overloads keep the destructor from throwing. The owner's rights go back on
    // the top directory first, because entries cannot be removed from a directory that is not
    // writable.
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// expectation and not as an exception. Binary mode keeps the line ends as written, which the exact
// comparisons need.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the platform side was asked to do.
struct platform {
  // The callbacks take this lock for the login and typing fields. The counters are atomic instead,
  // so a test can poll them while the server is still working.
  std::mutex lock;
  // What loginGet answers. loginSet overwrites it, so an entry made through the options is seen by
  // the next read.
  bool loginExists = false;
  // The (on, autoOn) arguments of each loginSet call, in call order.
  std::vector<std::pair<bool, bool>> loginSets;
  std::vector<std::string> typed;
  // What typeIntoTarget returns. The text is recorded before this is returned, so typed also holds
  // texts that were answered with false.
  bool typeResult = true;
  std::atomic<int> fontSettings{0}, installs{0}, shows{0}, refreshes{0};
};

// Polls every 5 ms for up to 10 seconds, for effects that may come after the HTTP answer. The
// extra call after the deadline catches a change made during the last sleep.
bool eventually(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

class ServerAPI : public fake::localServices {
 protected:
  // Declared before srv, so these folders outlive the server even if TearDown has not reset it:
  // members are destroyed in reverse order.
  tempDir data, home;
  platform p;
  std::unique_ptr<server::listening> srv;
  std::vector<nlohmann::ordered_json> keyBroadcasts;
  // Guards keyBroadcasts, which the broadcast callback may fill from a server thread while a test
  // reads it.
  std::mutex keyLock;

  void SetUp() override {
    fake::localServices::SetUp();
    // Points saving at this test's own folder, where the tests read settings.json back. It comes
    // before any request, so no change is saved elsewhere.
    app::setSettingsPlace({nullptr, data.path});
    {
      // An earlier test in the same process may have left languages, options or exclusions behind.
      // pageSeen goes back to false so that the hello and ping tests can tell that their own
      // request set it.
      std::lock_guard lk(app::stateLock);
      app::state = app::sharedState{};
      app::setExcludedLocked(app::defaultExcluded());
      server::pageSeen = false;
    }
    app::hooksAvailable = true;
    app::storeEngine("classic");
    typing::stateLinks links;
    // Keeps each announced message in order, so tests can count announcements and look at the last
    // one.
    links.broadcast = [this](const nlohmann::ordered_json& m) {
      std::lock_guard lk(keyLock);
      keyBroadcasts.push_back(m);
    };
    typing::connectState(links);

    server::apiLinks l;
    // The callbacks capture the fixture, so they may stay connected only while it exists. TearDown
    // replaces them once the server has stopped.
    l.loginGet = [this] {
      std::lock_guard lk(p.lock);
      return p.loginExists;
    };
    l.loginSet = [this](bool on, bool autoOn) {
      std::lock_guard lk(p.lock);
      p.loginSets.emplace_back(on, autoOn);
      p.loginExists = on;
    };
    l.typeIntoTarget = [this](const std::string& t) {
      std::lock_guard lk(p.lock);
      p.typed.push_back(t);
      return p.typeResult;
    };
    l.openFontSettings = [this] { ++p.fontSettings; };
    l.installFonts = [this] { ++p.installs; };
    l.makeShortcuts = [] { return true; };
    l.showWindow = [this] { ++p.shows; };
    l.trayRefresh = [this] { ++p.refreshes; };
    l.home = home.path;
    server::connectAPI(l);

    server::router r = server::localHandler();
    // The routes have to be added before the start, because the router is moved into the server
    // there.
    server::addAPI(r);
    std::string error;
    // Port 0 lets the system pick a free port, which the clients then learn from srv->port(), so
    // parallel runs do not collide. A fatal failure in SetUp makes gtest skip the test body.
    srv = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  void TearDown() override {
    // The server stops first, because its handlers may still be using the callbacks. Then the
    // global links are emptied, so that nothing points at the destroyed fixture, and
    // hooksAvailable is restored because the keys test switches it off.
    srv.reset();
    server::connectAPI({});
    typing::connectState({});
    app::setSettingsPlace({});
    app::hooksAvailable = true;
    fake::localServices::TearDown();
  }

  // Uses a new client with the token for each request. When no answer arrives the result is empty,
  // so callers assert on it before they read the status or body.
  httplib::Result post(const std::string& path, const std::string& body) {
    httplib::Client c = testing_http::tokenClient(srv->port());
    c.set_read_timeout(30, 0);
    return c.Post(path, body, "application/json");
  }
  httplib::Result get(const std::string& path) {
    httplib::Client c = testing_http::tokenClient(srv->port());
    c.set_read_timeout(30, 0);
    return c.Get(path);
  }
  // Parses the body anew on each call and throws if it is not JSON. The result must hold an
  // answer.
  static json body(const httplib::Result& r) { return json::parse(r->body); }
  // Tests take this number before and after a request and compare the two, so announcements from
  // earlier steps do not matter.
  std::size_t keyBroadcastCount() {
    std::lock_guard lk(keyLock);
    return keyBroadcasts.size();
  }
};

TEST_F(ServerAPI, HelloBundlesTheWholeStateAndMarksThePageSeen) {
  {
    // showSwitch is false in a fresh state, so finding it true in the answer shows that hello
    // reports the live state and not fixed defaults.
    std::lock_guard lk(app::stateLock);
    app::state.defaultLang = "hi";
    app::state.showSwitch = true;
  }
  auto r = get("/api/hello");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  // A map's keys in ascending order, one line feed after the value.
  EXPECT_EQ(r->body.rfind("{\"defaultLang\":\"hi\",\"desktop\":true,\"fonts\":{\"type\":\"fonts\"", 0), 0u)
      << r->body;
  EXPECT_EQ(r->body.back(), '\n');
  json b = body(r);
  EXPECT_EQ(b["version"], "1.0.1");
  EXPECT_EQ(b["keys"]["type"], "keys");
  EXPECT_EQ(b["keys"]["lang"], "kn");
  EXPECT_EQ(b["opts"], (json{{"type", "opts"},
                             {"showSwitch", true},
                             {"autoOn", false},
                             {"login", false},
                             {"exclude", app::defaultExcluded()},
                             {"showStrip", true},
                             {"legacyFonts", json::array()},
                             {"unicodeFontKn", "Noto Sans Kannada"},
                             {"unicodeFontDev", "Noto Sans Devanagari"},
                             {"legacyFontKn", ""},
                             {"legacyFontDev", ""}}));
  EXPECT_EQ(b["fonts"]["total"], 500);
  // The pages choose their words about fonts, start-up and the microphone by it.
#ifdef _WIN32
  EXPECT_EQ(b["platform"], "windows");
#else
  EXPECT_EQ(b["platform"], "linux");
#endif
  std::lock_guard lk(app::stateLock);
  // SetUp cleared the flag, so only this test's request can have set it.
  EXPECT_TRUE(server::pageSeen);
}

TEST_F(ServerAPI, PingIsEmptyAndMarksThePageSeen) {
  auto r = get("/api/ping");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  std::lock_guard lk(app::stateLock);
  EXPECT_TRUE(server::pageSeen);
}

// Each case starts from a fresh state, so a column showing kn, auto or classic means that the
// field was absent or refused. For example, {"engine":"keypad","lang":"hi"} is accepted and
// answered as engine "mobile", while "bogus" leaves "classic". A bad field or body is still
// answered with 200 and the current state.
TEST_F(ServerAPI, KeysChangesTheTypingState) {
  struct Case {
    const char* body;
    bool hooks;
    // Compared with dump(), so the answer must hold a JSON boolean: the string "true" would dump
    // with its quotes and fail.
    const char* on;  // "true", "false"
    const char* lang;
    const char* mode;
    const char* engine;
  } cases[] = {
      {R"({"engine":"kgp"})", true, "false", "kn", "auto", "classic"},
      {R"({"engine":"keypad","lang":"hi"})", true, "false", "hi", "auto", "mobile"},
      {R"({"engine":"bogus"})", true, "false", "kn", "auto", "classic"},
      {R"({"on":true})", false, "false", "kn", "auto", "classic"},  // no hook: never on
      {R"({"ON":true,"Lang":"ta","MODE":"unicode"})", true, "true", "ta", "unicode", "classic"},
      {R"({"lang":"xx","mode":"sideways"})", true, "false", "kn", "auto", "classic"},
      {R"({"on":"yes","lang":7})", true, "false", "kn", "auto", "classic"},  // wrong types: absent
      {R"({"on":true)", true, "false", "kn", "auto", "classic"},             // malformed: empty
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lk(app::stateLock);
      app::state = app::sharedState{};
    }
    app::storeEngine("classic");
    app::hooksAvailable = c.hooks;
    // Read after the reset, so just the POST is counted. The second count is taken without
    // waiting, so the announcement has to be made before the answer arrives.
    const std::size_t before = keyBroadcastCount();
    auto r = post("/api/keys", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, 200);
    json b = body(r);
    EXPECT_EQ(b["type"], "keys") << c.body;
    EXPECT_EQ(b["on"].dump(), c.on) << c.body;
    EXPECT_EQ(b["lang"], c.lang) << c.body;
    EXPECT_EQ(b["mode"], c.mode) << c.body;
    EXPECT_EQ(b["engine"], c.engine) << c.body;
    EXPECT_EQ(b["available"], c.hooks) << c.body;
    // Every POST re-applies and announces the state, also when nothing changed.
    EXPECT_EQ(keyBroadcastCount(), before + 1) << c.body;
  }
  // The choice is saved.
  EXPECT_NE(slurp(data.path / "settings.json").find("\"keysLang\": \"kn\""), std::string::npos)
      << slurp(data.path / "settings.json");
}

TEST_F(ServerAPI, KeysReadsWithoutChangingForOtherMethodsAndOverCapBodies) {
  // Moves the language away from the default kn, so that the later checks can tell an untouched
  // state from a reset one.
  ASSERT_TRUE(post("/api/keys", R"({"lang":"hi"})"));
  const std::size_t before = keyBroadcastCount();
  auto r = get("/api/keys");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["lang"], "hi");
  EXPECT_EQ(keyBroadcastCount(), before);  // a read announces nothing

  // A body over the 4096-byte cap is refused before the route: nothing changes or is announced.
  std::string big = R"({"lang":"ta","pad":")" + std::string(5000, 'x') + "\"}";
  // The body is well formed and "ta" is a valid language, so a handler that did read it would
  // change the state. The last GET must still answer "hi".
  r = post("/api/keys", big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(body(r)["error"], "too large");
  EXPECT_EQ(keyBroadcastCount(), before);
  EXPECT_EQ(body(get("/api/keys"))["lang"], "hi");
}

// The steps share one server and one event stream, and later ones rely on what earlier ones set.
// For example, the showSwitch turned on in the third request is what the wrong-type step expects
// to find unchanged, so steps cannot be moved freely.
TEST_F(ServerAPI, OptsChangeSaveAnnounceAndKeepTheStartupEntryInStep) {
  // The stream is opened and its greeting read before the first change. Otherwise an announcement
  // could go out before the stream is listening, and the waits below would fail.
  rawStream events(srv->port());
  ASSERT_TRUE(events.readUntil(": hi\n\n"));

  auto r = get("/api/opts");
  ASSERT_TRUE(r);
  // Compared as text because the order of the fields is part of the check. A comparison of parsed
  // JSON objects would not notice a different order.
  EXPECT_EQ(
      r->body,
      "{\"type\":\"opts\",\"showSwitch\":false,\"autoOn\":false,\"login\":false,\"exclude\":[\"mstsc."
      "exe\",\"vmconnect.exe\",\"vmware.exe\",\"vmplayer.exe\",\"virtualboxvm.exe\"],\"showStrip\":true," +
          kFontsTail + "}\n");
  EXPECT_EQ(p.refreshes, 0);

  // An empty POST changes nothing but still refreshes the tray and announces the options.
  r = post("/api/opts", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["showSwitch"], false);
  // An event is one data line ended by a blank line, so both line feeds belong to the match. The
  // JSON inside is the same as in the GET's answer.
  EXPECT_TRUE(events.readUntil(
      "data: "
      "{\"type\":\"opts\",\"showSwitch\":false,\"autoOn\":false,\"login\":false,\"exclude\":[\"mstsc.exe\","
      "\"vmconnect.exe\",\"vmware.exe\",\"vmplayer.exe\",\"virtualboxvm.exe\"],\"showStrip\":true," +
      kFontsTail + "}\n\n"))
      << events.text;
  // The GET left the counter at 0, so this one refresh belongs to the empty POST.
  EXPECT_EQ(p.refreshes, 1);

  // autoOn without a start-up entry: none is made.
  r = post("/api/opts", R"({"autoOn":true,"ShowSwitch":true})");
  ASSERT_TRUE(r);
  // ShowSwitch was sent with a capital S and still took effect: field names are matched without
  // regard to case.
  EXPECT_EQ(body(r), (json{{"type", "opts"},
                           {"showSwitch", true},
                           {"autoOn", true},
                           {"login", false},
                           {"exclude", app::defaultExcluded()},
                           {"showStrip", true},
                           {"legacyFonts", json::array()},
                           {"unicodeFontKn", "Noto Sans Kannada"},
                           {"unicodeFontDev", "Noto Sans Devanagari"},
                           {"legacyFontKn", ""},
                           {"legacyFontDev", ""}}));
  EXPECT_TRUE(p.loginSets.empty());
  const std::string saved = slurp(data.path / "settings.json");
  // The file keeps this option inverted: showSwitch true is stored as hideSwitch false.
  EXPECT_NE(saved.find("\"hideSwitch\": false"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"autoOn\": true"), std::string::npos) << saved;

  // login writes the entry with the current autoOn; then a change of autoOn rewrites it.
  r = post("/api/opts", R"({"login":true})");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["login"], true);
  r = post("/api/opts", R"({"autoOn":false})");
  ASSERT_TRUE(r);
  // The first pair comes from login, with the autoOn that was set earlier; the second comes from
  // autoOn going off while the entry exists. The earlier change of autoOn is not in the list,
  // because there was no entry to rewrite then.
  std::vector<std::pair<bool, bool>> expected{{true, true}, {true, false}};
  EXPECT_EQ(p.loginSets, expected);
  EXPECT_TRUE(events.readUntil("\"autoOn\":false,\"login\":true,\"exclude\":[")) << events.text;

  // A wrong type is an absent field.
  r = post("/api/opts", R"({"showSwitch":1,"showStrip":0})");
  ASSERT_TRUE(r);
  // The numbers 1 and 0 are not taken as booleans. If they were converted, showStrip would turn
  // false here.
  EXPECT_EQ(body(r)["showSwitch"], true);
  EXPECT_EQ(body(r)["showStrip"], true);

  // The candidate strip's setting is saved after the exclusion list and announced.
  r = post("/api/opts", R"({"showStrip":false})");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["showStrip"], false);
  EXPECT_NE(slurp(data.path / "settings.json").find("\"showStrip\": false"), std::string::npos);
  EXPECT_TRUE(events.readUntil("\"showStrip\":false,\"legacyFonts\"")) << events.text;

  // The document converter's fonts: the list replaced whole, each name once; bad values refused.
  r = post(
      "/api/opts",
      R"({"legacyFonts":[{"name":"Test Kannada Legacy","script":"kn"},{"name":"test kannada legacy","script":"dev"},)"
      R"({"name":"Test Devanagari Legacy","script":"dev"}],"unicodeFontKn":"Other Kannada","legacyFontDev":"X"})");
  ASSERT_TRUE(r);
  json fonts = body(r);
  // The first two names sent differ only in letter case, so they count as one font, and the first
  // one's spelling and script "kn" are kept.
  EXPECT_EQ(fonts["legacyFonts"], (json::parse(R"([{"name":"Test Kannada Legacy","script":"kn"},)"
                                               R"({"name":"Test Devanagari Legacy","script":"dev"}])")));
  EXPECT_EQ(fonts["unicodeFontKn"], "Other Kannada");
  EXPECT_EQ(fonts["unicodeFontDev"], "Noto Sans Devanagari");
  EXPECT_EQ(fonts["legacyFontDev"], "X");
  EXPECT_NE(slurp(data.path / "settings.json").find("\"name\": \"Test Devanagari Legacy\""),
            std::string::npos);
  EXPECT_TRUE(events.readUntil("\"unicodeFontKn\":\"Other Kannada\"")) << events.text;
  // Unlike a wrong type in showSwitch, one in a font field refuses the whole POST. So do a script
  // other than kn or dev, an empty name, a leading space and a control character. An empty
  // unicodeFontKn is refused too, whereas an empty legacyFontDev is accepted further down.
  for (const char* bad :
       {R"({"legacyFonts":[{"name":"A","script":"ta"}]})", R"({"legacyFonts":[{"name":""}]})",
        R"({"legacyFonts":"A"})", R"({"legacyFonts":[{"name":" A","script":"kn"}]})",
        R"({"unicodeFontKn":""})", R"({"legacyFontKn":7})", R"({"unicodeFontDev":"a\u0001"})"}) {
    r = post("/api/opts", bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  std::string many = R"({"legacyFonts":[)";
  // Runs from F0 to F64, which makes 65 names. They all differ, so dropping repeated names cannot
  // bring the list down to an allowed length.
  for (int i = 0; i <= 64; ++i)
    many += std::string(i ? "," : "") + R"({"name":"F)" + std::to_string(i) + R"(","script":"kn"})";
  r = post("/api/opts", many + "]}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << "65 fonts";
  EXPECT_EQ(body(get("/api/opts"))["unicodeFontKn"], "Other Kannada") << "a refused POST changes nothing";
  r = post("/api/opts", R"({"legacyFontDev":""})");
  EXPECT_EQ(body(r)["legacyFontDev"], "");
  EXPECT_EQ(body(r)["legacyFonts"].size(), 2u) << "what is absent stays";
}

// A change that cannot be written (settings.json is a folder) is answered as not saved, with
// the text the pages show, while the change holds for this run; the first page is told once.
TEST_F(ServerAPI, UnsavedChangesAreAnsweredAsNotSaved) {
  // A directory in the file's place makes the write fail whatever rights the test runs with.
  // Read-only permissions would not stop root.
  const fs::path file = data.path / "settings.json";
  fs::create_directory(file);

  auto r = post("/api/keys", R"({"lang":"hi"})");
  ASSERT_TRUE(r);
  // The request itself succeeded and the change is in force, so a failed save is told in the
  // body's saved and message fields and not by the status.
  EXPECT_EQ(r->status, 200);
  json k = body(r);
  EXPECT_EQ(k["type"], "keys");
  EXPECT_EQ(k["lang"], "hi");
  EXPECT_EQ(k["saved"], false);
  EXPECT_EQ(k["message"], "The setting could not be saved.");

  r = post("/api/opts", R"({"autoOn":true})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json o = body(r);
  EXPECT_EQ(o["exclude"], json(app::defaultExcludeNames()));
  // The list has been checked, so it is taken out to let the rest be compared whole. That also
  // shows that no other field was added.
  o.erase("exclude");
  EXPECT_EQ(o, (json{{"type", "opts"},
                     {"showSwitch", false},
                     {"autoOn", true},
                     {"login", false},
                     {"showStrip", true},
                     {"legacyFonts", json::array()},
                     {"unicodeFontKn", "Noto Sans Kannada"},
                     {"unicodeFontDev", "Noto Sans Devanagari"},
                     {"legacyFontKn", ""},
                     {"legacyFontDev", ""},
                     {"saved", false},
                     {"message", "The setting could not be saved."}}));

  // The state is what the user chose; reading it and the broadcasts carry no save result.
  r = get("/api/keys");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["lang"], "hi");
  EXPECT_FALSE(body(r).contains("saved"));
  {
    // The failed save concerns the one who sent the change, so the message announced to all
    // listeners carries the state without it.
    std::lock_guard lk(keyLock);
    ASSERT_FALSE(keyBroadcasts.empty());
    EXPECT_FALSE(keyBroadcasts.back().contains("saved"));
  }
  r = get("/api/hello");
  ASSERT_TRUE(r);
  // Two saves have failed by now, yet the next hello carries one notice and the hello after it
  // none.
  EXPECT_EQ(body(r)["settingsNotice"],
            "QOLU could not save its settings. Your change applies until QOLU closes.");
  EXPECT_EQ(body(r)["opts"]["autoOn"], true);
  r = get("/api/hello");
  ASSERT_TRUE(r);
  EXPECT_FALSE(body(r).contains("settingsNotice"));

  // Writable again: the next change is saved and answered as before.
  fs::remove(file);
  r = post("/api/keys", R"({"mode":"legacy"})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(body(r).contains("saved"));
  r = post("/api/opts", "{}");
  ASSERT_TRUE(r);
  EXPECT_FALSE(body(r).contains("saved"));
  // The language and autoOn were chosen while saving failed, and neither is sent again. Finding
  // them here shows that a save writes the whole current state and not just the changed field.
  const std::string saved = slurp(file);
  EXPECT_NE(saved.find("\"keysLang\": \"hi\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"autoOn\": true"), std::string::npos) << saved;
}

TEST_F(ServerAPI, OptsExclusionListIsValidatedSavedAndPublished) {
  auto r = post("/api/opts", R"({"exclude":["Game.EXE","mstsc.exe","game.exe"]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Names are put in lower case before repeats are dropped, so "Game.EXE" and "game.exe" become
  // one entry. The list replaces the defaults, which is why vmware.exe is no longer excluded, and
  // isExcluded ignores case as well.
  EXPECT_EQ(body(r)["exclude"], (json{"game.exe", "mstsc.exe"}));
  EXPECT_TRUE(app::isExcluded("GAME.exe"));
  EXPECT_FALSE(app::isExcluded("vmware.exe"));
  EXPECT_NE(slurp(data.path / "settings.json").find("\"game.exe\""), std::string::npos);

  // Anything but up to 64 bare names is refused whole, and the list stays as it was.
  std::string tooMany = "[";
  // 65 short names, p0.exe to p64.exe, so that the number of entries is the reason for the refusal
  // and not the length of a name.
  for (int i = 0; i < 65; ++i) tooMany += std::string(i ? "," : "") + "\"p" + std::to_string(i) + ".exe\"";
  tooMany += "]";
  // clang-format off
  const std::string bad[] = {
      R"({"exclude":["C:\\Games\\game.exe"]})", R"({"exclude":["games/x.exe"]})",
      R"({"exclude":["x.exe",3]})",              R"({"exclude":"x.exe"})",
      R"({"exclude":[""]})",                     R"({"Exclude":["a:b.exe"]})",
      "{\"exclude\":[\"" + std::string(65, 'x') + "\"]}", "{\"exclude\":" + tooMany + "}",
  };
  // clang-format on
  for (const std::string& b : bad) {
    // Covers path separators, a colon, a number among the names, a bare string, an empty name, a
    // name of 65 characters and a list of 65. None of the lists holds the bare name game.exe, so
    // its staying excluded shows that no part of a refused list replaced the old one.
    r = post("/api/opts", b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << b;
    EXPECT_TRUE(app::isExcluded("game.exe")) << b;
  }
  // The longest list fits in a body.
  std::string longest = "{\"exclude\":[";
  for (int i = 0; i < 64; ++i) {
    // Each name has 2 + 58 + 4 = 64 characters, the longest allowed, and the first two letters
    // keep them apart: 0 gives "aa", 26 gives "ba", 63 gives "cl". The whole body comes to 4301
    // bytes, so this endpoint has to take more than the 4096 bytes at which /api/keys stops.
    const std::string n = std::string{char('a' + i / 26), char('a' + i % 26)} + std::string(58, 'x') + ".exe";
    longest += std::string(i ? "," : "") + "\"" + n + "\"";
  }
  r = post("/api/opts", longest + "]}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r)["exclude"].size(), 64u);
  // An empty list is a valid choice that clears the exclusions, unlike a missing field, which
  // leaves them alone.
  r = post("/api/opts", R"({"exclude":[]})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(app::isExcluded("game.exe"));
  EXPECT_EQ(body(r)["exclude"], json::array());
}

TEST_F(ServerAPI, TranslateAnswersTextNothingOrOffline) {
  for (const char* b : {R"({"text":"   \n\t","to":"kn"})", R"({"text":"hello","to":""})", "not json", ""}) {
    auto r = post("/api/translate", b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << b;
    EXPECT_EQ(r->body, "{\"error\":\"nothing to translate\"}\n") << b;
  }
  // Every service closed: offline, whatever the cause.
  auto r = post("/api/translate", R"({"text":"hello","to":"kn"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "{\"error\":\"offline\"}\n");

  // Answers in the nested array form of Google's translation service. The test expects the text
  // from the first inner array and the source language from the third element of the outer one.
  fake::server google([](const fake::request&) {
    return fake::json(R"([[["ನಮಸ್ಕಾರ","hello",null,null,10]],null,"en",null,null,null,null,[]])");
  });
  // All services start out unreachable and one is then opened, so the translation can only have
  // come from the fake server.
  translate::endpoints e = fake::nowhere();
  e.google = google.origin();
  use(e);
  r = post("/api/translate", R"({"Text":"hello","TO":"kn"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r), (json{{"text", "ನಮಸ್ಕಾರ"}, {"from", "en"}}));
}

TEST_F(ServerAPI, OnlineAsksTheProbes) {
  auto r = get("/api/online");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"online\":false}\n");
  fake::server probe([](const fake::request&) { return fake::json("{}"); });
  translate::endpoints e = fake::nowhere();
  // The list holds this single host:port entry, so the answer turns true on the strength of that
  // one probe.
  e.probes = {"127.0.0.1:" + std::to_string(probe.port())};
  use(e);
  r = get("/api/online");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"online\":true}\n");
}

TEST_F(ServerAPI, LegacyConvertsBothWaysAndGuesses) {
  const std::string kannada = "ಕನ್ನಡ";
  const std::string legacyText = legacy::ToLegacyKn(kannada);
  // Makes sure the conversion changes something. If it handed back its input, the round trips
  // below would pass without testing anything.
  ASSERT_NE(legacyText, kannada);

  auto r = post("/api/legacykn", json{{"text", kannada}, {"to", "legacy"}}.dump());
  ASSERT_TRUE(r);
  // The answer towards legacy holds the text alone; looksLegacy is added in the direction of
  // Unicode.
  EXPECT_EQ(body(r), (json{{"text", legacyText}}));
  r = post("/api/legacykn", json{{"text", legacyText}, {"to", "unicode"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["text"], kannada);
  // The expected value comes from the same function, so this checks that the endpoint passes its
  // guess on. The rule itself is tested in ServerLegacyGuess.
  EXPECT_EQ(body(r)["looksLegacy"], server::looksLegacyKn(legacyText));

  const std::string hindi = "हिन्दी";
  r = post("/api/legacy", json{{"text", hindi}, {"to", "legacy"}, {"script", "dev"}}.dump());
  ASSERT_TRUE(r);
  const std::string devLegacy = body(r)["text"];
  EXPECT_NE(devLegacy, hindi);
  // No "to" is sent here, and the conversion goes to Unicode: legacy has to be asked for by name.
  r = post("/api/legacy", json{{"text", devLegacy}, {"script", "dev"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["text"], hindi);
  EXPECT_TRUE(body(r).contains("looksLegacy"));
  // "Dev" is not "dev": Kannada.
  r = post("/api/legacy", json{{"text", kannada}, {"to", "legacy"}, {"script", "Dev"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["text"], legacyText);
  // No body: empty text converted.
  r = post("/api/legacy", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r), (json{{"text", ""}, {"looksLegacy", false}}));
}

// The text looks legacy when it has no Kannada letter, at least two upper Latin-1 characters, and
// at most four times as many characters from A to z. The six signs between Z and a count as well:
// with eight letters they make 14, more than 4 × 2, where the eight letters alone would pass.
TEST(ServerLegacyGuess, CountsKannadaUpperLatinAndLetters) {
  struct Case {
    const char* text;
    bool legacy;
  } cases[] = {
      {"\u00c2\u00e6", true},            // two upper Latin-1 characters
      {"\u00c2", false},                 // one is not enough
      {"abcdefgh\u00c2\u00e6", true},    // 8 letters ≤ 4 × 2
      {"abcdefghi\u00c2\u00e6", false},  // 9 letters > 4 × 2
      {"\u00c2\u00e6\u0c95", false},     // any Kannada letter: Unicode text
      {"[\\]^_`\u00c2\u00e6"
       "abcdefgh",
       false},  // the signs between the letter ranges count too
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(server::looksLegacyKn(c.text), c.legacy) << c.text;
}

TEST_F(ServerAPI, SaveTextNamesFilesAndNeverOverwrites) {
  // With this folder present, files go to Documents/QOLU. The next test leaves it out and gets
  // QOLU directly under home.
  fs::create_directory(home.path / "Documents");
  const fs::path folder = home.path / "Documents" / "QOLU";
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"My notes.txt", "My notes.txt"},
      {"My notes.txt", "My notes (2).txt"},
      {"  My notes ", "My notes (3).txt"},
      {"a\\b:c/d*e?.txt", "abcde.txt"},
      {"", "qolu-text.txt"},
      {".txt", "qolu-text (2).txt"},  // the suffix goes first, then the empty name falls back
      {"<>|\"", "qolu-text (3).txt"},
      {"notes.txt.txt", "notes.txt.txt"},  // the suffix goes once
      {"ಕನ್ನಡ ಪಠ್ಯ_1-2", "ಕನ್ನಡ ಪಠ್ಯ_1-2.txt"},
      {"nul", "nul_.txt"},  // a device name on Windows
      {"COM1.log", "COM1.log_.txt"},
  };
  // The cases write into one folder and depend on their order, because the number in a name counts
  // the files saved before. The fallback name is used three times here, which is why the bad body
  // after the loop gets "(4)"; another case that falls back would shift it.
  for (const Case& c : cases) {
    auto r = post("/api/savetext", json{{"name", c.name}, {"text", std::string("text of ") + c.name}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    json b = body(r);
    ASSERT_EQ(b["ok"], true) << c.name << " " << r->body;
    // The expected name is UTF-8, and going through char8_t tells the path so. A plain char string
    // would be read in the system's code page on Windows and spoil the Kannada names.
    EXPECT_EQ(b["path"],
              text::pathUtf8(folder / fs::path(std::u8string(reinterpret_cast<const char8_t*>(c.file)))))
        << c.name;
    EXPECT_EQ(slurp(b["path"].get<std::string>()), std::string("text of ") + c.name);
  }
  // A bad body saves an empty qolu-text file.
  auto r = post("/api/savetext", "{broken");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["path"], text::pathUtf8(folder / "qolu-text (4).txt"));
  EXPECT_EQ(fs::file_size(folder / "qolu-text (4).txt"), 0u);
}

TEST_F(ServerAPI, SaveTextWithoutDocumentsUsesHomeAndReportsFailures) {
  std::string error;
  // This local p hides the fixture's platform record. The call also creates the QOLU folder, which
  // the files written in the loop below need.
  fs::path p = server::saveUserText(home.path, "x", "1", error);
  EXPECT_EQ(p, home.path / "QOLU" / "x.txt") << error;

  // All thousand names taken: an error, and no file is touched.
  for (int n = 2; n <= 999; ++n)
    std::ofstream(home.path / "QOLU" / ("x (" + std::to_string(n) + ").txt")) << "old";
  // Emptied so that the text found afterwards must come from the second call.
  error.clear();
  p = server::saveUserText(home.path, "x", "new", error);
  EXPECT_TRUE(p.empty());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(slurp(home.path / "QOLU" / "x.txt"), "1");
  EXPECT_EQ(slurp(home.path / "QOLU" / "x (999).txt"), "old");

  // A folder that cannot be made (home is a file): ok false with the system's text, status 200.
  std::ofstream(home.path / "plain-file") << "x";
  server::apiLinks l;
  // A regular file cannot hold a folder, so creating QOLU below it fails on any system and for any
  // user. The running server takes the new links without a restart.
  l.home = home.path / "plain-file";
  server::connectAPI(l);
  auto r = post("/api/savetext", R"({"name":"a","text":"b"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json b = body(r);
  EXPECT_EQ(b["ok"], false);
  EXPECT_NE(b["error"].get<std::string>().find("plain-file"), std::string::npos) << r->body;
}

TEST_F(ServerAPI, VoiceTextTypesIntoTheLastTarget) {
  auto r = post("/api/voice/text", R"({"text":"ನಮಸ್ಕಾರ ಜಗತ್ತು"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"typed\":true}\n");
  p.typeResult = false;  // no window to type into
  // The callback still receives this text and records it, although it reports failure. That is why
  // "again" is in the expected list below.
  r = post("/api/voice/text", R"({"TEXT":"again"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"typed\":false}\n");
  // Blank text, a missing field and a body that is not an object are treated alike: typed is
  // false, with no call to the platform.
  for (const char* b : {R"({"text":"  \n "})", "{}", "[1]"}) {
    r = post("/api/voice/text", b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"typed\":false}\n") << b;
  }
  std::vector<std::string> expected{"ನಮಸ್ಕಾರ ಜಗತ್ತು", "again"};
  EXPECT_EQ(p.typed, expected);  // blank text never reaches the target

  // A platform that cannot type into another window.
  server::connectAPI({});
  r = post("/api/voice/text", R"({"text":"hello"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"typed\":false}\n");

  r = post("/api/voice/error", R"({"error":"network"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
}

TEST_F(ServerAPI, MobileAnswersPhoneticAndCandidates) {
  auto r = post("/api/mobile", R"({"keys":"","lang":"kn"})");
  ASSERT_TRUE(r);
  json b = body(r);
  EXPECT_EQ(b["phon"], "");
  // Without keys there is still one candidate, the empty phonetic text, and not an empty list.
  EXPECT_EQ(b["cands"], json::array({""}));

  // Until the index is built the phonetic text is the one candidate; then the dictionary's words.
  bool ready = false;
  // Makes up to 40 requests with no pause between them and stops at the first ready answer. The
  // checks after the loop need the dictionary, so the test ends there if it did not become ready.
  for (int i = 0; i < 40 && !ready; ++i) {
    r = post("/api/mobile", R"({"Keys":"namaskara","LANG":"kn"})");
    ASSERT_TRUE(r);
    b = body(r);
    ASSERT_TRUE(b["phon"].is_string());
    EXPECT_FALSE(b["phon"].get<std::string>().empty());
    ready = b["ready"] == true;
    if (!ready) {
      EXPECT_EQ(b["cands"], json::array({b["phon"]}));
    }
  }
  ASSERT_TRUE(ready);
  ASSERT_TRUE(b["cands"].is_array());
  EXPECT_LE(b["cands"].size(), 8u);
  EXPECT_EQ(b["cands"][0], "ನಮಸ್ಕಾರ");
}

// The Write tab's kept words: learnt for the same keys and ranked first by /api/mobile, refused
// when they cannot be words, forgotten on request, and never without the token.
TEST_F(ServerAPI, MobileLearnsKeptWordsAndForgetsThem) {
  mobile::learntOptions o;
  o.file = data.path / "learnt-words.tsv";
  // A short delay before writing lets the file check below succeed soon.
  o.delay = 10ms;
  auto store = std::make_shared<mobile::learntStore>(o);
  mobile::setMainLearnt(store);
  // The main store is global, so it has to be unset even when an ASSERT leaves the test early; a
  // destructor covers each way out.
  struct restore {
    ~restore() { mobile::setMainLearnt(nullptr); }
  } restoreMain;
  // Repeats the request until the index is ready and returns the top candidate. The text "<not
  // ready>" makes a timeout readable in the failed comparison.
  auto first = [&] {
    json b;
    for (int i = 0; i < 40 && b["ready"] != true; ++i)
      b = body(post("/api/mobile", R"({"keys":"namaskara","lang":"kn"})"));
    return b["ready"] == true ? b["cands"][0].get<std::string>() : "<not ready>";
  };
  ASSERT_EQ(first(), "ನಮಸ್ಕಾರ");

  // Without the token nothing is learnt.
  httplib::Client bare("127.0.0.1", srv->port());
  // The same body is learnt in the first case below, so the missing token is the only reason for
  // this refusal.
  auto r =
      bare.Post("/api/mobile/learn", R"({"keys":"namaskara","lang":"kn","word":"ನಮಸ್ತೆ"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(store->pairs(), 0u);

  const struct {
    const char* body;
    json answer;
  } cases[] = {
      {R"({"keys":"namaskara","lang":"kn","word":"ನಮಸ್ತೆ"})", {{"learnt", true}}},
      {R"({"keys":"privet","lang":"ru","word":"привет"})",
       {{"learnt", false}, {"error", "not a language of mobile typing"}}},
      {R"({"keys":"namaskara","lang":"kn"})", {{"learnt", false}, {"error", "no word"}}},
      {R"({"keys":"namaskara","lang":"kn","word":"ನಮ ಸ್ತೆ"})",
       {{"learnt", false}, {"error", "the word is not plain text"}}},
      {R"({"keys":"namaskara","lang":"kn","word":7})", {{"learnt", false}, {"error", "no word"}}},
  };
  // A refused word is a normal answer, given with status 200 and a reason. Only the first case is
  // learnt, hence the single pair counted afterwards.
  for (const auto& c : cases) {
    r = post("/api/mobile/learn", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(body(r), c.answer) << c.body;
  }
  EXPECT_EQ(store->pairs(), 1u);
  EXPECT_EQ(first(), "ನಮಸ್ತೆ");
  // Learnt words reach the file after the store's delay, so this has to be polled.
  EXPECT_TRUE(eventually([&] { return slurp(o.file).find("ನಮಸ್ತೆ") != std::string::npos; }));

  r = post("/api/mobile/forget", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r), (json{{"forgotten", true}}));
  EXPECT_EQ(first(), "ನಮಸ್ಕಾರ");
  // Read at once, without polling: the file must already be emptied when the answer says
  // forgotten. What stays is its header line.
  EXPECT_EQ(slurp(o.file), "qolu-learnt-words\t1\n");

  // A file that cannot be emptied: the answer says so.
  o.file = data.path / "no such folder" / "learnt-words.tsv";
  // The store's folder does not exist, so the file cannot be written. restoreMain unsets this
  // second store as well.
  mobile::setMainLearnt(std::make_shared<mobile::learntStore>(o));
  r = post("/api/mobile/forget", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r), (json{{"forgotten", false}, {"error", std::string(mobile::kLearntNotForgotten)}}));
}

TEST_F(ServerAPI, CompileTypesAWordWithTheCurrentEngine) {
  struct Case {
    const char* engine;
    const char* body;
    const char* text;
  } cases[] = {
      {"classic", R"({"keys":"knfnwa","lang":"kn"})", "ಕನ್ನಡ"},
      {"phonetic", R"({"keys":"namaskaara","lang":"kn"})", "ನಮಸ್ಕಾರ"},
      {"phonetic", R"({"KEYS":"privet","Lang":"ru"})", "привет"},
      {"phonetic", R"({"keys":"kannaDa"})", "ಕನ್ನಡ"},        // no language: the typing language
      {"classic", R"({"keys":"abc","lang":"xx"})", "abc"},  // not a catalogue language
      {"classic",
       R"({"keys":"k","lang":"kn","pad":")"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       R"("})",
       "ಕ"},
      {"classic", "not json", ""},
  };
  // The request has no field for the engine, so it is set globally for each case. An unknown
  // language gives the keys back unchanged, a body that is not JSON gives empty text, and the
  // extra "pad" field is ignored.
  for (const Case& c : cases) {
    app::storeEngine(c.engine);
    auto r = post("/api/compile", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(body(r), (json{{"text", c.text}})) << c.body;
  }
  // Over the 4096-byte cap: refused.
  auto r = post("/api/compile", R"({"keys":"k","lang":"kn","pad":")" + std::string(5000, 'x') + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
}

TEST_F(ServerAPI, PlatformEndpoints) {
  auto r = get("/api/legacyfont");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"installed\":true}\n");
  EXPECT_EQ(p.fontSettings, 0);  // a read opens nothing
  r = post("/api/legacyfont", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"installed\":true}\n");
  EXPECT_EQ(p.fontSettings, 1);

  r = get("/api/fonts");
  ASSERT_TRUE(r);
  EXPECT_EQ(body(r)["type"], "fonts");
  EXPECT_EQ(p.installs, 0);
  r = post("/api/fonts", "");
  ASSERT_TRUE(r);
  // Polled because the installation may begin after the answer has been sent. The font settings
  // above are expected to be open by the time the answer arrives.
  EXPECT_TRUE(eventually([&] { return p.installs == 1; }));

  r = post("/api/shortcuts", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"ok\":true}\n");

  r = post("/api/show", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_TRUE(eventually([&] { return p.shows == 1; }));

  // Where the platform cannot act.
  server::connectAPI({});
  r = post("/api/shortcuts", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"ok\":false}\n");
  r = post("/api/fonts", "");
  ASSERT_TRUE(r);
  // With no way to install, the endpoint still answers with the complete progress object, so the
  // pages can read the same fields either way.
  EXPECT_EQ(r->body,
            "{\"type\":\"fonts\",\"available\":false,\"running\":false,\"done\":0,\"failed\":0,"
            "\"total\":500,\"complete\":false}\n");
}

// A page of another site can send a GET (an image, a link) or a POST that is a form or text, but
// not JSON without asking first; none of them may act.
TEST_F(ServerAPI, ChangesComeOnlyByPostWithJSON) {
  // The bodies fit their endpoints, so a refusal can only be due to the content type.
  const struct {
    const char* path;
    const char* body;
  } changes[] = {
      {"/api/savetext", R"({"name":"x","text":"t"})"},
      {"/api/show", "{}"},
      {"/api/shortcuts", "{}"},
      {"/api/phone/pair", "{}"},
      {"/api/voice/text", R"({"text":"typed"})"},
      {"/api/keys", R"({"lang":"hi"})"},
      {"/api/opts", R"({"showSwitch":true})"},
      {"/api/fonts", "{}"},
      {"/api/legacyfont", "{}"},
      {"/api/translate", R"({"text":"a","to":"kn"})"},
      {"/api/mobile/learn", R"({"keys":"namaskara","lang":"kn","word":"ನಮಸ್ತೆ"})"},
      {"/api/mobile/forget", "{}"},
  };
  const std::size_t broadcasts = keyBroadcastCount();
  httplib::Client c = testing_http::tokenClient(srv->port());
  for (const auto& k : changes) {
    // "application/jsonp" is there because it begins like the JSON type: comparing only the start
    // of the header would let it through. The empty entry stands for a request sent without naming
    // a type.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                             "multipart/form-data; boundary=b", "application/jsonp", ""}) {
      // A form as a browser sends it, so that the refusal is the guard's and not the reader's.
      const std::string sent =
          std::string(type).starts_with("multipart/")
              ? "--b\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nt\r\n--b--\r\n"
              : k.body;
      auto r = *type ? c.Post(k.path, sent, type) : c.Post(k.path, httplib::Headers{}, sent, "");
      ASSERT_TRUE(r) << k.path << " " << type;
      EXPECT_EQ(r->status, 415) << k.path << " " << type;
    }
  }
  // These endpoints accept POST alone. The keys, opts, fonts and legacyfont endpoints are left out
  // because they answer a GET by reporting their state.
  for (const char* path : {"/api/savetext", "/api/show", "/api/shortcuts", "/api/phone/pair",
                           "/api/voice/text", "/api/translate", "/api/legacy", "/api/mobile", "/api/compile",
                           "/api/mobile/learn", "/api/mobile/forget"}) {
    auto r = get(std::string(path) + "?name=x&text=t");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 405) << path;
    EXPECT_EQ(r->get_header_value("Allow"), "POST") << path;
  }
  // Both possible places are checked, since the target depends on whether home has a Documents
  // folder.
  EXPECT_FALSE(fs::exists(home.path / "Documents" / "QOLU"));
  EXPECT_FALSE(fs::exists(home.path / "QOLU"));
  EXPECT_EQ(keyBroadcastCount(), broadcasts);
  {
    std::lock_guard lk(p.lock);
    EXPECT_TRUE(p.typed.empty());
  }
  EXPECT_EQ(p.fontSettings, 0);
  EXPECT_EQ(p.refreshes, 0);
  {
    std::lock_guard lk(app::stateLock);
    // SetUp's value is still there, although the refused bodies asked for "hi".
    EXPECT_EQ(app::state.keysLang, "kn");
    EXPECT_FALSE(app::state.showSwitch);
    EXPECT_EQ(server::pairCode, "");
  }
  // The JSON type may carry parameters; the one POST that passes is the only show there is.
  auto r = c.Post("/api/show", "{}", "Application/JSON; charset=utf-8");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_TRUE(eventually([&] { return p.shows == 1; }));
  // The wait above ends at the first show. The pause gives a late one from the refused requests
  // time to arrive, so that the exact count means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(p.shows, 1);
  EXPECT_EQ(p.installs, 0);
}

TEST_F(ServerAPI, ForeignPagesReachNoEndpoint) {
  httplib::Client c = testing_http::tokenClient(srv->port());
  // The request has the token, the right method and the JSON type, so the foreign Origin alone has
  // to cause the 403. Its body is empty, and the language must stay kn.
  httplib::Headers foreignOrigin{{"Origin", "http://evil.example"}};
  auto r = c.Post("/api/keys", foreignOrigin, R"({"on":true,"lang":"hi"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "");
  std::lock_guard lk(app::stateLock);
  EXPECT_EQ(app::state.keysLang, "kn");
}

}  // namespace
