#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "base/catalog.h"
#include "state/settings.h"
#include "state/state.h"
#include "engines/engines.h"
#include "state/keys_state.h"
#include "state/engine.h"

// GCC 12 counts members left out of a designated initializer as missing; the tables rely on it.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Settings kept in memory. It has no lock of its own on purpose: every save must already hold
// stateLock, and ThreadSanitizer reports any that does not.
struct memFiles : disk::Files {
  std::map<fs::path, std::string> disk;
  // Counts attempts, not successes: writeDurably adds one before it looks at refuse, so a refused
  // save is counted too.
  int saves = 0;
  bool refuse = false;  // every write fails, as in a read-only folder
  bool read(const fs::path& p, std::string& out) override {
    auto it = disk.find(p);
    if (it == disk.end()) return false;
    out = it->second;
    return true;
  }
  bool writeDurably(const fs::path& p, std::string_view bytes) override {
    ++saves;
    if (refuse) return false;
    disk[p] = std::string(bytes);
    return true;
  }
  bool replace(const fs::path& from, const fs::path& to) override {
    disk[to] = std::move(disk[from]);
    disk.erase(from);
    return true;
  }
  void remove(const fs::path& p) override { disk.erase(p); }
  std::optional<std::uintmax_t> size(const fs::path& p) override {
    auto it = disk.find(p);
    return it == disk.end() ? std::nullopt : std::optional<std::uintmax_t>(it->second.size());
  }
  disk::created createNew(const fs::path& p, std::string_view bytes, std::string&) override {
    // emplace leaves an existing entry untouched, so a taken name keeps its old bytes and is
    // reported as kTaken.
    return disk.emplace(p, bytes).second ? disk::created::kWritten : disk::created::kTaken;
  }
  disk::created moveNew(const fs::path& from, const fs::path& to) override {
    auto it = disk.find(from);
    if (it == disk.end()) return disk::created::kFailed;
    // The bytes are copied rather than moved, so when the target name is taken the source entry is
    // still whole. Moving a file onto itself ends here as well, with kTaken.
    if (!disk.emplace(to, it->second).second) return disk::created::kTaken;
    disk.erase(from);
    return disk::created::kWritten;
  }
};

// The key handler's side: its own copy of the state under its own lock, as the real one keeps it.
struct fakeKeyHandler {
  std::mutex keyLock;
  bool on = false;
  std::string lang = "kn", mode = "auto";
  int wordResets = 0;
  // The arguments exactly as received, before empty ones are skipped, so a test can tell a
  // resolved language from an empty one.
  std::vector<std::tuple<bool, std::string, std::string>> given;

  // An empty language or mode keeps the one already held, while the on flag is overwritten by
  // every call. The return value is the language now in force, which is how hookSet(true, "", "")
  // can learn which dictionary index to start.
  std::string set(bool o, std::string_view l, std::string_view m) {
    std::lock_guard<std::mutex> lock(keyLock);
    given.emplace_back(o, std::string(l), std::string(m));
    on = o;
    if (!l.empty()) lang = l;
    if (!m.empty()) mode = m;
    ++wordResets;
    return lang;
  }
};

// What went to the pages, the tray and the dictionary index. The broadcast takes stateLock, as
// the server's does, so a caller that still held it would deadlock here.
struct outside {
  // Guards the two vectors. The refresh counter is atomic instead, because the tray callback
  // raises it without taking this lock.
  std::mutex lock;
  std::vector<ordered_json> broadcasts;
  std::vector<std::string> indexes;
  std::atomic<int> refreshes{0};
};

// True when the mutex is held, including by the caller. The probe runs on a thread of its own
// because try_lock on a std::mutex the calling thread already owns is undefined behaviour. The
// join comes before the flag is read, so a plain bool is enough.
bool heldByAnotherThread(std::mutex& m) {
  bool free = false;
  std::thread t([&] {
    if (m.try_lock()) {
      free = true;
      m.unlock();
    }
  });
  t.join();
  return !free;
}

// Connects the program's global state to this object's fakes for the length of one test. The
// callbacks capture this and the settings place holds a pointer to mem, so both must be replaced
// in TearDown before the object is destroyed.
class KeysState : public ::testing::Test {
 protected:
  memFiles mem;
  fakeKeyHandler keys;
  outside out;
  // Where the program writes its settings when its folder is "/mem"; the tests use it as the key
  // into mem.disk.
  const fs::path file = "/mem/settings.json";

  void reset() {
    {
      // The lock covers just the swap of the shared state. The flags and cells after it are set
      // while no test thread is running.
      std::lock_guard<std::mutex> lock(app::stateLock);
      app::state = app::sharedState{};
    }
    app::startup = app::startFlags{};
    app::hooksAvailable = true;
    app::autoOldKn = 0;
    app::autoOldDev = 0;
    app::clearEngine();
  }
  void SetUp() override {
    reset();
    app::setSettingsPlace({&mem, "/mem"});
    typing::connectState({
        .keyHandler = [this](bool on, std::string_view l, std::string_view m) { return keys.set(on, l, m); },
        .broadcast =
            [this](const ordered_json& e) {
              // Taken before out.lock, the same order the concurrent test uses at its end; the
              // reverse order in one place could deadlock.
              std::lock_guard<std::mutex> state(app::stateLock);
              std::lock_guard<std::mutex> lock(out.lock);
              out.broadcasts.push_back(e);
            },
        .trayRefresh = [this] { ++out.refreshes; },
        .mobileIndex =
            [this](const std::string& lang) {
              std::lock_guard<std::mutex> lock(out.lock);
              out.indexes.push_back(lang);
            },
    });
  }
  void TearDown() override {
    // Disconnecting comes first, so that nothing done during the rest of the teardown can call
    // into the fakes.
    typing::connectState({});
    // Static, because the program keeps the pointer after this fixture is gone, and mem dies with
    // the fixture.
    static memFiles sink;
    app::setSettingsPlace({&sink, "/sink"});
    reset();
  }
  // Writes the state directly: nothing is saved or announced, and the key handler's copy stays as
  // it was.
  void setState(bool on, const char* lang, const char* mode) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysOn = on;
    app::state.keysLang = lang;
    app::state.keysMode = mode;
  }
  // Clears what was recorded but keeps the handler's on, language and mode, and the files on the
  // fake disk. A table row can therefore count from zero while still building on earlier state.
  void forget() {
    keys.given.clear();
    keys.wordResets = 0;
    out.broadcasts.clear();
    out.indexes.clear();
    out.refreshes = 0;
    mem.saves = 0;
  }
  // Indexing the map creates an empty entry when nothing has been saved, so call this after a
  // save. It takes no lock: with other threads running, the caller must hold stateLock.
  app::settingsFile saved() { return app::decodeSettings(mem.disk[file]); }
};

}  // namespace

TEST_F(KeysState, MessageHasTenMembersFromTheState) {
  setState(true, "ta", "legacy");
  ordered_json m;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    // The Locked suffix is a precondition: the caller holds stateLock during the call.
    m = typing::keysStateLocked("");
  }
  std::vector<std::string> keysInOrder;
  // ordered_json iterates in insertion order, so this pins the order of the members as well as
  // their names.
  for (auto it = m.begin(); it != m.end(); ++it) keysInOrder.push_back(it.key());
  EXPECT_EQ(keysInOrder, (std::vector<std::string>{"type", "on", "lang", "mode", "engine", "autoOld", "langs",
                                                   "order", "available", "error"}));
  EXPECT_EQ(m["type"], "keys");
  EXPECT_EQ(m["on"], true);
  EXPECT_EQ(m["lang"], "ta");
  EXPECT_EQ(m["mode"], "legacy");
  EXPECT_EQ(m["engine"], "classic");  // none ever set
  EXPECT_EQ(m["available"], true);
  EXPECT_EQ(m["error"], "");
  ASSERT_EQ(m["langs"].size(), 20u);
  ASSERT_EQ(m["order"].size(), 20u);
  for (std::size_t i = 0; i < catalog::kLangOrder.size(); ++i) {
    std::string code(catalog::kLangOrder[i]);
    EXPECT_EQ(m["order"][i], code);
    EXPECT_EQ(m["langs"][code], std::string(catalog::langName(code)));
  }

  // "autoOld" is either verdict, whatever the mode; "available" is the hook's.
  struct Case {
    int kn, dev;
    bool hooks;
    bool autoOld;
  } cases[] = {{0, 0, true, false}, {1, 0, true, true}, {0, 1, false, true}, {1, 1, false, true}};
  for (const Case& c : cases) {
    app::autoOldKn.exchange(c.kn);
    app::autoOldDev.exchange(c.dev);
    app::hooksAvailable = c.hooks;
    // An old name is stored on purpose: the message must carry its present name, "mobile", as
    // checked below.
    app::storeEngine("keypad");
    std::lock_guard<std::mutex> lock(app::stateLock);
    ordered_json v = typing::keysStateLocked("");
    EXPECT_EQ(v["autoOld"], c.autoOld) << c.kn << c.dev;
    EXPECT_EQ(v["available"], c.hooks);
    EXPECT_EQ(v["engine"], "mobile");
    EXPECT_EQ(v.size(), 10u);
  }
}

TEST_F(KeysState, SetKeysModeTakesWhatIsValidAndAlwaysAnnounces) {
  struct Case {
    const char* why;
    bool startOn, hooks;
    std::optional<bool> on;
    const char* lang;
    const char* mode;
    bool wantOn;
    const char* wantLang;
    const char* wantMode;
  } cases[] = {
      {"unknown language: on, language kept", false, true, true, "xx", "", true, "hi", "unicode"},
      {"mode is case-sensitive: nothing changes", false, true, std::nullopt, "", "Legacy", false, "hi",
       "unicode"},
      {"language codes are lower case", false, true, std::nullopt, "HI", "", false, "hi", "unicode"},
      {"all three", false, true, true, "ta", "legacy", true, "ta", "legacy"},
      {"mode alone keeps on", true, true, std::nullopt, "", "auto", true, "hi", "auto"},
      {"off is taken", true, true, false, "ru", "", false, "ru", "unicode"},
      {"no hook: never on", false, false, true, "kn", "", false, "kn", "unicode"},
      {"no hook: on from before is dropped too", true, false, std::nullopt, "", "", false, "hi", "unicode"},
  };
  for (const Case& c : cases) {
    // Each row starts from "hi" and "unicode", so a rejected value shows up as one of these
    // surviving. With "xx" and on = true, for instance, the state goes on while the language stays
    // "hi".
    setState(c.startOn, "hi", "unicode");
    app::hooksAvailable = c.hooks;
    forget();
    ordered_json m = typing::setKeysMode(c.on, c.lang, c.mode);
    EXPECT_EQ(m["on"], c.wantOn) << c.why;
    EXPECT_EQ(m["lang"], c.wantLang) << c.why;
    EXPECT_EQ(m["mode"], c.wantMode) << c.why;
    EXPECT_EQ(m["available"], c.hooks) << c.why;
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      EXPECT_EQ(app::state.keysOn, c.wantOn) << c.why;
      EXPECT_EQ(app::state.keysLang, c.wantLang) << c.why;
      EXPECT_EQ(app::state.keysMode, c.wantMode) << c.why;
    }
    // Every call, even one that changes nothing: the word is forgotten, the handler gets the
    // state, the file is saved, the pages and the tray hear of it.
    ASSERT_EQ(keys.given.size(), 1u) << c.why;
    // The handler receives the resolved state, not the raw arguments: the "mode alone" row passes
    // an empty language, yet the handler is given (true, "hi", "auto").
    EXPECT_EQ(keys.given[0], std::make_tuple(c.wantOn, std::string(c.wantLang), std::string(c.wantMode)))
        << c.why;
    EXPECT_EQ(keys.wordResets, 1) << c.why;
    EXPECT_EQ(mem.saves, 1) << c.why;
    app::settingsFile f = saved();
    EXPECT_EQ(f.KeysOn, c.wantOn) << c.why;
    EXPECT_EQ(f.KeysLang, c.wantLang) << c.why;
    EXPECT_EQ(f.KeysMode, c.wantMode) << c.why;
    ASSERT_EQ(out.broadcasts.size(), 1u) << c.why;
    // The returned message equals the broadcast one only because the save succeeded; a failed save
    // adds members to the returned one.
    EXPECT_EQ(out.broadcasts[0], m) << c.why;
    EXPECT_EQ(out.refreshes, 1) << c.why;
  }
}

TEST_F(KeysState, SetEngineMapsOldNamesAndIgnoresUnknownOnes) {
  // clang-format off
  struct Case { const char* value; const char* stored; bool announced; } cases[] = {
      {"keypad", "mobile", true},
      {"kgp", "classic", true},
      {"phonetic", "phonetic", true},
      {"mobile", "mobile", true},
      {"abc", "", false},
      {"Mobile", "", false},
      {"", "", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Without this, a rejected value would leave the previous row's engine stored, and the rows
    // expecting "" would fail.
    app::clearEngine();
    mem.disk.clear();
    forget();
    typing::setEngine(c.value);
    EXPECT_EQ(app::storedEngine(), c.stored) << c.value;
    if (!c.announced) {
      EXPECT_TRUE(out.broadcasts.empty()) << c.value;
      EXPECT_TRUE(keys.given.empty()) << c.value;
      EXPECT_EQ(mem.saves, 0) << c.value;
      EXPECT_EQ(out.refreshes, 0) << c.value;
      continue;
    }
    ASSERT_EQ(out.broadcasts.size(), 1u) << c.value;
    EXPECT_EQ(out.broadcasts[0]["engine"], c.stored) << c.value;
    EXPECT_EQ(saved().Engine, c.stored) << c.value;
    EXPECT_EQ(keys.wordResets, 1) << c.value;
    EXPECT_EQ(out.refreshes, 1) << c.value;
  }
}

// A change the disk refuses still reaches the handler and the pages; only the caller learns
// that it was not saved, and an engine change reports it too.
TEST_F(KeysState, UnsavedChangesApplyAndSaySo) {
  mem.refuse = true;
  const ordered_json m = typing::setKeysMode(true, "hi", "legacy");
  EXPECT_EQ(m["saved"], false);
  EXPECT_EQ(m["message"], app::kSettingNotSaved);
  EXPECT_EQ(m["lang"], "hi");
  EXPECT_EQ(keys.lang, "hi");
  ASSERT_EQ(out.broadcasts.size(), 1u);
  // The pages get the plain state; the note about the failed save goes to the caller alone.
  EXPECT_FALSE(out.broadcasts[0].contains("saved"));
  EXPECT_EQ(out.broadcasts[0]["mode"], "legacy");
  EXPECT_FALSE(typing::setEngine("mobile"));
  EXPECT_EQ(app::currentEngine(), "mobile");
  EXPECT_TRUE(typing::setEngine("no such engine")) << "nothing to save";

  mem.refuse = false;
  // Nothing changes here, yet the call still saves, and the success removes the "saved" member
  // from the reply.
  EXPECT_FALSE(typing::setKeysMode(std::nullopt, "", "").contains("saved"));
  EXPECT_TRUE(typing::setEngine("classic"));
  EXPECT_EQ(saved().Engine, "classic");
  // The save that first carried "hi" was refused. It is on disk now because later saves write the
  // whole state, not just the value that changed.
  EXPECT_EQ(saved().KeysLang, "hi");
}

TEST_F(KeysState, IndicLanguagesStartTheirDictionaryIndex) {
  // clang-format off
  struct Case { const char* lang; const char* engine; std::vector<std::string> indexes; } cases[] = {
      {"kn", "classic", {"kn"}},
      {"ne", "phonetic", {"ne"}},  // whatever the engine
      {"ta", "mobile", {"ta"}},
      {"ru", "mobile", {}},
      {"fr", "classic", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    app::storeEngine(c.engine);
    forget();
    typing::setKeysMode(std::nullopt, c.lang, "");
    EXPECT_EQ(out.indexes, c.indexes) << c.lang;
  }
  // Without a language, hookSet goes by the language the key handler holds.
  keys.set(false, "ml", "");
  forget();
  typing::hookSet(true, "", "");
  EXPECT_EQ(out.indexes, std::vector<std::string>{"ml"});
  EXPECT_EQ(keys.lang, "ml");
  EXPECT_TRUE(keys.on);
}

TEST_F(KeysState, StateLockIsHeldForTheCopyAndReleasedBeforeAnnouncing) {
  struct seen {
    bool stateHeld = false, called = false;
  };
  seen handler, broadcast, tray;
  // Safe to call inside a callback whose caller holds stateLock: the probe only tries the lock, so
  // a wrongly held lock is reported instead of hanging the test.
  auto look = [](seen& s) {
    s.called = true;
    s.stateHeld = heldByAnotherThread(app::stateLock);
  };
  typing::connectState({
      .keyHandler =
          [&](bool, std::string_view l, std::string_view) {
            look(handler);
            return std::string(l);
          },
      .broadcast = [&](const ordered_json&) { look(broadcast); },
      .trayRefresh = [&] { look(tray); },
  });
  typing::setKeysMode(true, "kn", "unicode");
  // Checked first because stateHeld starts as false: a callback that was never called would
  // otherwise pass the two EXPECT_FALSE lines.
  ASSERT_TRUE(handler.called && broadcast.called && tray.called);
  EXPECT_TRUE(handler.stateHeld) << "the key handler's copy changes under stateLock";
  EXPECT_FALSE(broadcast.stateHeld) << "broadcast takes stateLock itself";
  EXPECT_FALSE(tray.stateHeld);
}

// Several tasks change the state while others read it the ways the program does. Run under
// ThreadSanitizer, an unguarded access shows up as a race; in any build the copies must agree.
TEST_F(KeysState, ConcurrentChangesKeepEveryCopyInStep) {
  const std::optional<bool> ons[] = {std::nullopt, true, false};
  // Empty, unknown and wrongly cased values are mixed in here and in the tables around it, so
  // rejected input also runs under contention.
  const char* langs[] = {"", "kn", "hi", "ta", "ru", "xx", "de"};
  const char* modes[] = {"", "auto", "unicode", "legacy", "Legacy"};
  const char* engineValues[] = {"phonetic", "classic", "mobile", "kgp", "keypad", "abc"};
  constexpr int kWriters = 4, kRounds = 300;

  // applied counts the calls that must save and announce: every setKeysMode, but setEngine only
  // when the name is known. bad counts disagreements seen by the readers.
  std::atomic<int> applied{0}, bad{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      unsigned seed = 2654435761u * unsigned(w + 1);
      // A small generator private to each writer, so the threads share no random state. Unsigned
      // arithmetic wraps by definition, and dividing by 65536 drops the low bits, which repeat
      // quickly in this kind of generator. The result lies in 0..n-1.
      auto next = [&seed](unsigned n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
      for (int i = 0; i < kRounds; ++i) {
        if (next(4) == 0) {
          const char* e = engineValues[next(std::size(engineValues))];
          typing::setEngine(e);
          if (!catalog::normalizeEngine(e).empty()) ++applied;
        } else {
          // The order in which the three arguments are evaluated is unspecified, so the sequence
          // of calls can differ between compilers. The checks below rely on counts and agreement,
          // not on particular values.
          typing::setKeysMode(ons[next(3)], langs[next(std::size(langs))], modes[next(std::size(modes))]);
          ++applied;
        }
      }
    });

  auto validMode = [](const std::string& m) { return m == "auto" || m == "unicode" || m == "legacy"; };
  std::vector<std::thread> readers;
  // Pages and the tray: the state, its message and the saved file agree whenever stateLock is held.
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      while (!done) {
        // Held for the whole comparison, because a change updates the state and the file in
        // separate steps under this lock. Letting go in between could show one without the other.
        std::lock_guard<std::mutex> lock(app::stateLock);
        ordered_json m = typing::keysStateLocked("");
        const app::sharedState& s = app::state;
        if (!catalog::known(s.keysLang) || !validMode(s.keysMode) || m["lang"] != s.keysLang) ++bad;
        // Uses find rather than saved(), which would insert an empty file if no writer had saved
        // yet. The engine is not compared here, only after the writers have finished.
        auto it = mem.disk.find(file);
        if (it != mem.disk.end()) {
          app::settingsFile f = app::decodeSettings(it->second);
          if (f.KeysOn != s.keysOn || f.KeysLang != s.keysLang || f.KeysMode != s.keysMode) ++bad;
        }
      }
    });
  // The key handler: its copy and the atomic cells, without stateLock.
  readers.emplace_back([&] {
    while (!done) {
      {
        std::lock_guard<std::mutex> lock(keys.keyLock);
        // Without stateLock this copy may be ahead of or behind what another thread sees, so only
        // its validity is checked, not its agreement with app::state.
        if (!catalog::known(keys.lang) || !validMode(keys.mode)) ++bad;
      }
      if (catalog::normalizeEngine(app::currentEngine()).empty()) ++bad;
      (void)app::autoOldKn.load();
    }
  });
  // The caret watcher's verdicts change underneath everything.
  readers.emplace_back([&] {
    for (int i = 0; !done; ++i) app::autoOldKn.exchange(i & 1);
  });

  for (auto& t : writers) t.join();
  // Set after the writers are joined, so the readers overlap them to the end, and before the
  // readers are joined, since their loops end only on this flag.
  done = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(bad, 0);
  std::lock_guard<std::mutex> lock(app::stateLock);
  const app::sharedState& s = app::state;
  // Each change handed its copy over under stateLock, so the last one to do so left the final state.
  EXPECT_EQ(keys.on, s.keysOn);
  // A change that handed its copy over after releasing stateLock could be overtaken by a later
  // one, leaving the handler with an older language than the state.
  EXPECT_EQ(keys.lang, s.keysLang);
  EXPECT_EQ(keys.mode, s.keysMode);
  app::settingsFile f = saved();
  EXPECT_EQ(f.KeysOn, s.keysOn);
  EXPECT_EQ(f.KeysLang, s.keysLang);
  EXPECT_EQ(f.KeysMode, s.keysMode);
  EXPECT_EQ(f.Engine, app::currentEngine());
  // Exact equality catches both a lost announcement and a doubled one. The fixture is new for each
  // test, so the counters started at zero.
  EXPECT_EQ(mem.saves, applied);
  EXPECT_EQ(keys.wordResets, applied);
  EXPECT_EQ(out.refreshes, applied);
  std::lock_guard<std::mutex> outLock(out.lock);
  EXPECT_EQ(int(out.broadcasts.size()), applied.load());
}
