// The font installer over a fake system: what each font's case counts as, what a run leaves in
// the settings, the notice and the pages' messages, how often progress is broadcast, and which
// file stands in for a web font.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "state/settings.h"
#include "state/state.h"
#include "assets/assets.h"
#include "fonts/fonts.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// The settings file in memory, to see what a run saved.
struct settingsInMemory final : disk::Files {
  // Each method holds m for its whole body, and the tests look at files through read() alone, so a
  // text is never seen half changed even if it is saved from another thread.
  std::mutex m;
  // Keyed by the path as spelled, with no normalising: saved() finds the text because the folder
  // "/data" given in SetUp and the name it asks for join to the same string.
  std::map<std::string, std::string> files;
  bool read(const fs::path& p, std::string& out) override {
    std::lock_guard lk(m);
    auto it = files.find(p.string());
    if (it == files.end()) return false;
    out = it->second;
    return true;
  }
  bool writeDurably(const fs::path& p, std::string_view bytes) override {
    std::lock_guard lk(m);
    files[p.string()] = bytes;
    return true;
  }
  bool replace(const fs::path& from, const fs::path& to) override {
    std::lock_guard lk(m);
    files[to.string()] = files[from.string()];
    files.erase(from.string());
    return true;
  }
  void remove(const fs::path& p) override {
    std::lock_guard lk(m);
    files.erase(p.string());
  }
  std::optional<std::uintmax_t> size(const fs::path& p) override {
    std::lock_guard lk(m);
    auto it = files.find(p.string());
    return it == files.end() ? std::nullopt : std::optional<std::uintmax_t>(it->second.size());
  }
  disk::created createNew(const fs::path& p, std::string_view bytes, std::string&) override {
    std::lock_guard lk(m);
    // emplace leaves an existing entry as it is and reports false, so a taken name keeps its old
    // text.
    return files.emplace(p.string(), bytes).second ? disk::created::kWritten : disk::created::kTaken;
  }
  disk::created moveNew(const fs::path& from, const fs::path& to) override {
    std::lock_guard lk(m);
    auto it = files.find(from.string());
    if (it == files.end()) return disk::created::kFailed;
    // The source is erased after the new name has been won. When the target is taken both texts
    // stay, and moving a file onto itself counts as taken too.
    if (!files.emplace(to.string(), it->second).second) return disk::created::kTaken;
    files.erase(from.string());
    return disk::created::kWritten;
  }
};

// A system of files by full path, a registry of font values and counters of the GDI calls. Any
// number of workers call it at once.
struct fakeFonts final : fonts::System, disk::Files {
  // Guards the maps, lists and the counter while workers run. The tests set up and read the fields
  // without it, so they may do that only before a run starts or after it has ended.
  std::mutex m;
  bool installing = true;
  fs::path user = "/user/Fonts", source = "/app/fonts";
  std::map<std::string, std::string> stored;
  // Matched by the bare file name of a rename's target, so the temporary file a copy is first
  // written to can still be stored.
  std::set<std::string> unwritable;  // targets that cannot be replaced (the system holds them)
  bool registryWorks = true;
  std::set<std::string> unregistrable;  // value names that cannot be written
  std::map<std::string, std::string> values;
  std::vector<std::string> added;
  // A refused rename is listed as well, which lets a test tell a copy that failed from one that
  // was never tried.
  std::vector<std::string> written;  // every target a copy was renamed over, or tried to be
  int changed = 0;
  std::function<void()> onChanged;
  std::function<void()> beforeWrite;  // called without the fake's lock

  // Brings back the defaults for tests that run several cases on one fixture. A field added to the
  // fake must be added here too, or one case leaks into the next. Messages, the clock and the
  // saved settings belong to the fixture and are not touched.
  void reset() {
    installing = true;
    user = "/user/Fonts";
    source = "/app/fonts";
    stored.clear();
    unwritable.clear();
    registryWorks = true;
    unregistrable.clear();
    values.clear();
    added.clear();
    written.clear();
    changed = 0;
    onChanged = nullptr;
    beforeWrite = nullptr;
  }

  // Takes no lock, so it is for setting up before a run. The fill character shows later which
  // folder a file's bytes came from. A size of 0 would store an empty file, which is not the same
  // as a missing one.
  void put(const fs::path& dir, const std::string& name, std::size_t size, char fill = 'x') {
    stored[(dir / name).string()] = std::string(size, fill);
  }

  bool installs() override { return installing; }
  fs::path userFontDir() override { return user; }
  fs::path sourceDir() override { return source; }
  // The fake is its own file layer, so files, registry values and GDI calls share one lock and one
  // record.
  disk::Files& files() override { return *this; }

  bool read(const fs::path& p, std::string& out) override {
    std::lock_guard lk(m);
    auto it = stored.find(p.string());
    if (it == stored.end()) return false;
    out = it->second;
    return true;
  }
  std::optional<std::uintmax_t> size(const fs::path& p) override {
    std::lock_guard lk(m);
    auto it = stored.find(p.string());
    if (it == stored.end()) return std::nullopt;
    return it->second.size();
  }
  // Storing the bytes always works; a target that cannot be written is played by replace(). The
  // hook runs before m is taken, so a worker held up in it blocks neither the others nor a caller
  // asking for the state.
  bool writeDurably(const fs::path& p, std::string_view bytes) override {
    if (beforeWrite) beforeWrite();
    std::lock_guard lk(m);
    stored[p.string()] = bytes;
    return true;
  }
  bool replace(const fs::path& from, const fs::path& to) override {
    std::lock_guard lk(m);
    // Recorded before the checks below, so that refused tries count.
    written.push_back(to.string());
    auto it = stored.find(from.string());
    // On refusal the source entry stays in stored, so cleaning up the temporary file is left to
    // the installer, and a test checks that it does.
    if (unwritable.count(to.filename().string()) || it == stored.end()) return false;
    // Inserting into a std::map keeps its iterators valid, so it still points at the source when
    // it is erased after the move.
    stored[to.string()] = std::move(it->second);
    stored.erase(it);
    return true;
  }
  void remove(const fs::path& p) override {
    std::lock_guard lk(m);
    stored.erase(p.string());
  }
  disk::created createNew(const fs::path&, std::string_view, std::string& error) override {
    error = "the installer creates no new files";
    return disk::created::kFailed;
  }
  disk::created moveNew(const fs::path&, const fs::path&) override { return disk::created::kFailed; }

  // A refused value leaves no trace in values. registryWorks refuses every name at once,
  // unregistrable just the names it holds.
  bool setFontValue(const std::string& name, const fs::path& p) override {
    std::lock_guard lk(m);
    if (!registryWorks || unregistrable.count(name)) return false;
    values[name] = p.string();
    return true;
  }
  // A list and not a set, so a font added twice shows up as a count of two.
  void addFontResource(const fs::path& p) override {
    std::lock_guard lk(m);
    added.push_back(p.string());
  }
  // The hook runs before m is taken because a test calls fontsState() from it, which can ask this
  // fake about files again; m is not recursive, so holding it here would deadlock.
  void fontsChanged() override {
    if (onChanged) onChanged();
    std::lock_guard lk(m);
    ++changed;
  }
  void openFontSettings() override {}
};

// Each reading moves the clock on by step, so a run's readings fall at fixed times whatever
// the workers' order.
struct steppingClock {
  // Workers read the clock at the same time. The addition and the returned value are one atomic
  // step, so with a step above 0 no two readings are equal. With step 100 and ms at 0 the first
  // reading is 100 ms, not 0.
  std::atomic<long long> ms{0};
  long long step = 0;
  std::chrono::steady_clock::time_point read() {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms += step));
  }
};

// The number is padded to two digits: 3 gives "QOLUTestPlain03-Regular.ttf". The list and the
// files put into the fake both take their names from here, so they match.
std::string fontFile(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "QOLUTestPlain%02d-Regular.ttf", i);
  return buf;
}

// Entries run from 1 to n and carry folders as the real list does, while put() stores the bare
// file name: the installer has to look for the last element of an entry.
fonts::collection listOf(int n) {
  fonts::collection c;
  for (int i = 1; i <= n; ++i) c.list.push_back("ofl/test/" + fontFile(i));
  return c;
}

class FontInstaller : public ::testing::Test {
 protected:
  fakeFonts sys;
  settingsInMemory settings;
  steppingClock clock;
  // Handed over by address in connect(), so a test may assign a new list afterwards and the next
  // run uses it without connecting again.
  fonts::collection data = listOf(8);
  // Guards broadcasts and notices, since progress is broadcast while several workers run. Tests
  // read both without it once the run has ended.
  std::mutex seenLock;
  std::vector<ordered_json> broadcasts;
  std::vector<std::pair<std::string, std::string>> notices;

  void SetUp() override {
    {
      std::lock_guard lk(app::stateLock);
      app::state = app::sharedState{};
      app::state.fontsDone = true;  // a run must set it from what happens
    }
    app::setSettingsPlace({&settings, "/data"});
    connect();
  }
  // The fonts and settings code hold on to the fixture's members, which die with the test, so both
  // are pointed at things that live on. The sink is static for that reason: a later save still has
  // somewhere to go.
  void TearDown() override {
    fonts::connectFonts(fonts::systemFonts(), {});
    static settingsInMemory sink;
    app::setSettingsPlace({&sink, "/sink"});
  }
  void connect() {
    fonts::connectFonts(sys,
                        {.broadcast =
                             [this](const ordered_json& e) {
                               // As the real broadcast: it takes stateLock, which the caller
                               // therefore must not hold.
                               std::lock_guard state(app::stateLock);
                               // stateLock is held while seenLock is taken. Nothing here takes the
                               // two in the opposite order, which could deadlock.
                               std::lock_guard lk(seenLock);
                               broadcasts.push_back(e);
                             },
                         .notify =
                             [this](const std::string& title, const std::string& text) {
                               std::lock_guard lk(seenLock);
                               notices.emplace_back(title, text);
                             },
                         .now = [this] { return clock.read(); }},
                        &data);
  }
  // Also checks that settings were written at all: without the file the expectation fails before
  // the text is decoded.
  app::settingsFile saved() {
    std::string bytes;
    EXPECT_TRUE(settings.read("/data/settings.json", bytes));
    return app::decodeSettings(bytes);
  }
  // The flag in memory, under its lock. It is checked beside saved() because a run has to change
  // both.
  bool fontsDone() {
    std::lock_guard lk(app::stateLock);
    return app::state.fontsDone;
  }
};

// All twelve cases are fonts of a single run, so one font's failure must not affect its
// neighbours. Seven count as done and five as failed, which is what the totals at the end must
// say.
TEST_F(FontInstaller, EachFontCountsAsDoneOrFailed) {
  const fs::path u = sys.user, s = sys.source;
  struct Case {
    const char* what;
    // A file counts from 1001 bytes on, in either folder: a source of 1000 is refused, and an
    // installed file of 1000 is replaced by the source of 3000. A usable installed file is
    // replaced only by a usable source of another size.
    std::size_t source, installed;  // sizes; 0 is no file
    bool writeFails, registryFails;
    // copied means a rename was tried, registered that the file reached GDI, ok that the font
    // counts as done. They differ: when the value cannot be written the font is copied and
    // registered, yet it failed.
    bool ok, copied, registered;
  } cases[] = {
      {"a plain copy", 5000, 0, false, false, true, true, true},
      {"the smallest source taken", 1001, 0, false, false, true, true, true},
      {"a source too short", 1000, 0, false, false, false, false, false},
      {"no source file", 0, 0, false, false, false, false, false},
      {"installed before, not copied again", 0, 1001, false, false, true, false, true},
      {"an installed file too short is replaced", 3000, 1000, false, false, true, true, true},
      {"an installed file of another size is replaced", 5000, 4000, false, false, true, true, true},
      {"an installed file of the delivered size is left", 5000, 5000, false, false, true, false, true},
      {"a source too short replaces no installed font", 1000, 3000, false, false, true, false, true},
      {"the copy cannot be written", 5000, 0, true, false, false, true, false},
      {"a failed replacement keeps the installed file", 5000, 4000, true, false, false, true, false},
      {"the value cannot be written", 5000, 0, false, true, false, true, true},
  };
  data = listOf(int(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = fontFile(int(i + 1));
    // Different bytes for source and installed file make a needless copy visible even where both
    // are 5000 bytes long.
    if (cases[i].source) sys.put(s, name, cases[i].source, 's');
    if (cases[i].installed) sys.put(u, name, cases[i].installed, 'u');
    if (cases[i].writeFails) sys.unwritable.insert(name);
    // The registry is keyed by value name, such as "QOLUTestPlain12-Regular (TrueType)", and the
    // refused renames by file name.
    if (cases[i].registryFails) sys.unregistrable.insert(fonts::fontValueName(name));
  }
  fonts::installFonts();

  std::size_t done = 0;
  std::set<std::string> kept;  // what the per-user folder should hold afterwards
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string name = fontFile(int(i + 1)), target = (u / name).string();
    done += c.ok;
    // Exactly one rename is expected, so a font copied twice in a run fails here as well.
    const bool wrote = std::count(sys.written.begin(), sys.written.end(), target) == 1;
    EXPECT_EQ(wrote, c.copied) << c.what;
    // A copy lands whole or not at all: the old file stays when it cannot be replaced.
    std::optional<std::string> want;
    // For a source of 5000, an installed file of 4000 and a failing write this yields 4000 times
    // 'u'. With neither file nor copy it stays empty, meaning no file may exist.
    if (c.copied && !c.writeFails)
      want = std::string(c.source, 's');
    else if (c.installed)
      want = std::string(c.installed, 'u');
    const auto file = sys.stored.find(target);
    EXPECT_EQ(file == sys.stored.end() ? std::nullopt : std::optional<std::string>(file->second), want)
        << c.what;
    if (want) kept.insert(target);
    const bool reachedGdi = std::count(sys.added.begin(), sys.added.end(), target) == 1;
    EXPECT_EQ(reachedGdi, c.registered) << c.what;
    const auto value = sys.values.find(fonts::fontValueName(name));
    // A value appears only for a font that counts as done, so a font whose copy failed must not be
    // registered even when an older file is still there.
    EXPECT_EQ(value != sys.values.end(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(value->second, target) << c.what;
    }
  }
  // Holds everything found in the per-user folder, so a temporary file left by one of the two
  // refused renames would make it differ from kept.
  std::set<std::string> inUser;  // no temporary file is left behind
  for (const auto& [path, bytes] : sys.stored)
    if (fs::path(path).parent_path() == u) inUser.insert(path);
  EXPECT_EQ(inUser, kept);
  const ordered_json end = fonts::fontsState();
  EXPECT_EQ(end["done"], done);
  EXPECT_EQ(end["failed"], std::size(cases) - done);
  EXPECT_EQ(end["total"], std::size(cases));
  EXPECT_EQ(end["running"], false);
  // One failed font is enough to keep the run from being complete, and then there is no notice and
  // fontsDone goes from the true of SetUp to false, in memory and on disk.
  EXPECT_EQ(end["complete"], false);
  // The change is announced once for the run, not per font, and also when some fonts failed.
  EXPECT_EQ(sys.changed, 1);
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(fontsDone());
  EXPECT_FALSE(saved().FontsDone);
  ASSERT_FALSE(broadcasts.empty());
  // The last message must equal the state asked for afterwards, so pages that only listen end up
  // with the same counts.
  EXPECT_EQ(broadcasts.back(), end);
}

TEST_F(FontInstaller, RunOfInstalledFontsRegistersAgainAndAnnouncesTheRealCount) {
  // The fixture starts with eight fonts, so the 7 in the notice has to come from this list.
  data = listOf(7);
  for (int i = 1; i <= 7; ++i) sys.put(sys.user, fontFile(i), 2000);
  sys.source.clear();  // not needed: nothing is copied
  ordered_json atChange;
  // Takes the state from inside the font change announcement, the one moment that shows the order
  // of a run's last steps.
  sys.onChanged = [&] { atChange = fonts::fontsState(); };
  fonts::installFonts();

  // Nothing is copied, yet all seven values are written and all seven fonts are added again:
  // registering does not depend on having copied.
  EXPECT_TRUE(sys.written.empty());
  EXPECT_EQ(sys.values.size(), 7u);
  EXPECT_EQ(sys.added.size(), 7u);
  // The font change goes out once every worker has ended, before the run is over.
  EXPECT_EQ(atChange["running"], true);
  EXPECT_EQ(atChange["done"], 7);
  const ordered_json end = fonts::fontsState();
  EXPECT_EQ(end["done"], 7);
  EXPECT_EQ(end["failed"], 0);
  EXPECT_EQ(end["complete"], true);
  EXPECT_TRUE(fontsDone());
  EXPECT_TRUE(saved().FontsDone);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Fonts installed");
  EXPECT_EQ(notices[0].second, "7 fonts are ready in Word, Photoshop and other apps.");
}

TEST_F(FontInstaller, WithoutAFolderEveryFontFails) {
  struct Case {
    const char* what;
    bool noSource, noUser;
  } cases[] = {{"no fonts folder beside the program", true, false}, {"no per-user font folder", false, true}};
  // The sources are there in both cases until a folder is taken away, so the missing folder alone
  // makes the eight fonts fail.
  for (const Case& c : cases) {
    sys.reset();
    for (int i = 1; i <= 8; ++i) sys.put(sys.source, fontFile(i), 2000);
    if (c.noSource) sys.source.clear();
    if (c.noUser) sys.user.clear();
    connect();
    fonts::installFonts();
    const ordered_json end = fonts::fontsState();
    EXPECT_EQ(end["done"], 0) << c.what;
    EXPECT_EQ(end["failed"], 8) << c.what;
    // Without a per-user folder the fonts still count as available, since they lie beside the
    // program, although none can be installed.
    EXPECT_EQ(end["available"], !c.noSource) << c.what;
    EXPECT_TRUE(sys.written.empty()) << c.what;
    EXPECT_TRUE(sys.values.empty()) << c.what;
    EXPECT_TRUE(notices.empty()) << c.what;
    EXPECT_FALSE(saved().FontsDone) << c.what;
  }
}

// The nth font is read n steps after the start. With step 100 the first gap above 700 is 800, at
// font 8, and counting begins again there, so the next is font 16 and a third would need font 24
// of 20. With step 350 two steps make exactly 700, so it takes three.
TEST_F(FontInstaller, ProgressIsBroadcastAtMostOncePer700ms) {
  struct Case {
    long long step;  // milliseconds the clock moves on at each reading
    int fonts;
    std::vector<int> progressAt;  // fonts handled when progress was broadcast
  } cases[] = {
      {0, 20, {}},           // a quick run: the start and the end only
      {100, 20, {8, 16}},    // 800 ms after the last broadcast, not 700
      {350, 10, {3, 6, 9}},  // exactly 700 ms is not more than 700 ms
      {701, 5, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    sys.reset();
    data = listOf(c.fonts);
    for (int i = 1; i <= c.fonts; ++i) sys.put(sys.source, fontFile(i), 2000);
    // The clock starts again for each case, while the step changes with it.
    clock.ms = 0;
    clock.step = c.step;
    broadcasts.clear();
    connect();
    fonts::installFonts();

    // Two more than the progress messages, for the start and the end, which are sent whatever the
    // clock says. It is an assertion because front() and back() below need a message to look at.
    ASSERT_EQ(broadcasts.size(), c.progressAt.size() + 2) << "step " << c.step;
    const ordered_json& first = broadcasts.front();
    EXPECT_EQ(first["running"], true);
    EXPECT_EQ(first["done"], 0);
    EXPECT_EQ(first["total"], c.fonts);
    // Workers that finish meanwhile may be counted already when a message is built, and two
    // messages may pass each other; in order of their counts each is at least its font's.
    std::vector<int> counts;
    // Skips the first and the last message. Writing i + 1 < size avoids a subtraction that would
    // wrap around on an empty list.
    for (std::size_t i = 1; i + 1 < broadcasts.size(); ++i) {
      EXPECT_EQ(broadcasts[i]["running"], true) << "step " << c.step;
      counts.push_back(broadcasts[i]["done"].get<int>());
    }
    // If the messages due at fonts 8 and 16 arrive as 17 and then 9, sorting gives 9 and 17, and
    // each is at least its due count.
    std::sort(counts.begin(), counts.end());
    for (std::size_t i = 0; i < counts.size(); ++i)
      EXPECT_GE(counts[i], c.progressAt[i]) << "step " << c.step;
    EXPECT_EQ(broadcasts.back()["running"], false);
    EXPECT_EQ(broadcasts.back()["done"], c.fonts);
    EXPECT_EQ(broadcasts.back()["complete"], true);
  }
}

TEST_F(FontInstaller, ASecondCallDuringARunReturnsAtOnce) {
  for (int i = 1; i <= 8; ++i) sys.put(sys.source, fontFile(i), 2000);
  std::mutex gate;
  std::condition_variable cv;
  bool writing = false, release = false;
  // Holds each worker inside its write until release is set. Waiting gives up the gate, so other
  // workers can get in and the test can take it too. It must be set before the thread starts,
  // since it is read without a lock.
  sys.beforeWrite = [&] {
    std::unique_lock lk(gate);
    writing = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  };
  std::thread run(fonts::installFonts);
  {
    std::unique_lock lk(gate);
    // Waits until a worker is really writing, so the second call surely falls within the run. The
    // predicate covers a worker that signalled before this wait began.
    cv.wait(lk, [&] { return writing; });
  }
  // Nothing has released the workers yet, so a call that waited for the first run would hang the
  // test here.
  fonts::installFonts();  // must not wait for the first run
  EXPECT_EQ(fonts::fontsState()["running"], true);
  {
    // Set under the gate, so a worker that has just checked the flag but is not yet asleep cannot
    // miss the wake-up.
    std::lock_guard lk(gate);
    release = true;
  }
  cv.notify_all();
  run.join();

  // Eight renames and not sixteen, one font change and one notice: the second call added nothing.
  // The clock stands still in this test, so the two broadcasts are the start and the end.
  EXPECT_EQ(sys.written.size(), 8u);
  EXPECT_EQ(sys.changed, 1);
  EXPECT_EQ(broadcasts.size(), 2u);
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_EQ(fonts::fontsState()["done"], 8);
}

TEST_F(FontInstaller, StateMessageBeforeAnyRun) {
  sys.put(sys.source, fontFile(1), 2000);
  const ordered_json m = fonts::fontsState();
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  // ordered_json keeps the order of insertion, so this checks the order of the keys as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "available", "running", "done", "failed", "total",
                                            "complete"}));
  EXPECT_EQ(m["type"], "fonts");
  EXPECT_EQ(m["available"], true);
  EXPECT_EQ(m["running"], false);
  EXPECT_EQ(m["done"], 0);
  EXPECT_EQ(m["failed"], 0);
  EXPECT_EQ(m["total"], 8);  // the list's length until a run says otherwise
  EXPECT_EQ(m["complete"], false);
}

TEST_F(FontInstaller, AvailableByTheFirstThreeFonts) {
  struct Case {
    const char* what;
    // The position in the list. Fonts 1 to 3 count in either folder, and 10 bytes are enough:
    // availability does not apply the size limit that installing does.
    int font;  // 0: none
    bool inUser, installs, noUserDir, available;
  } cases[] = {
      {"the first font installed", 1, true, true, false, true},
      {"the third font beside the program", 3, false, true, false, true},
      {"only the fourth font", 4, true, true, false, false},
      {"no font anywhere", 0, false, true, false, false},
      {"beside the program, no per-user folder", 2, false, true, true, true},
      {"a platform that installs nothing", 1, false, false, false, false},
  };
  for (const Case& c : cases) {
    sys.reset();
    sys.installing = c.installs;
    if (c.font) sys.put(c.inUser ? sys.user : sys.source, fontFile(c.font), 10);
    if (c.noUserDir) sys.user.clear();
    connect();
    // The function and the pages' message are asked separately, as they must never disagree.
    EXPECT_EQ(fonts::fontsAvailable(), c.available) << c.what;
    EXPECT_EQ(fonts::fontsState()["available"], c.available) << c.what;
  }
}

TEST_F(FontInstaller, NothingHappensWhereFontsAreNotInstalled) {
  // The run has to stop before its first broadcast. Everything else it needs is in place, so this
  // switch alone holds it back.
  sys.installing = false;
  for (int i = 1; i <= 8; ++i) sys.put(sys.source, fontFile(i), 2000);
  connect();
  fonts::installFonts();
  EXPECT_TRUE(broadcasts.empty());
  EXPECT_TRUE(sys.written.empty());
  EXPECT_EQ(sys.changed, 0);
  EXPECT_TRUE(fontsDone());  // untouched
}

// What is cut is the last dot and what follows it, and only in the last path element, with slash
// and backslash both ending a folder. So "a.b.ttf" becomes "a.b", "x." loses just its dot, and
// "dir.d/font" stays whole.
TEST(FontRegistration, ValueNameDropsTheExtensionOnly) {
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"QOLUKannadaTitle01-Regular.ttf", "QOLUKannadaTitle01-Regular (TrueType)"},
      {"QOLUKannadaPlain06-Regular-VF.ttf", "QOLUKannadaPlain06-Regular-VF (TrueType)"},
      {"NoDot", "NoDot (TrueType)"},
      {"a.b.ttf", "a.b (TrueType)"},
      {"padmaa-Bold.1.1.ttf", "padmaa-Bold.1.1 (TrueType)"},  // a file of the collection
      {"dir.d/font", "dir.d/font (TrueType)"},                // the dot is not in the last element
      {"dir.d\\font", "dir.d\\font (TrueType)"},
      {"x.", "x (TrueType)"},
  };
  for (const Case& c : cases) EXPECT_EQ(fonts::fontValueName(c.name), c.value) << c.name;
}

TEST(FontRegistration, FontResourceIsAddedEvenWhenTheValueFails) {
  fakeFonts sys;
  fonts::connectFonts(sys, {});
  EXPECT_TRUE(fonts::registerFont("/user/Fonts/A.ttf", "A.ttf"));
  sys.registryWorks = false;
  EXPECT_FALSE(fonts::registerFont("/user/Fonts/B.ttf", "B.ttf"));
  // B's value was refused, so only A is stored, while both files were added in the order of the
  // calls.
  EXPECT_EQ(sys.values, (std::map<std::string, std::string>{{"A (TrueType)", "/user/Fonts/A.ttf"}}));
  EXPECT_EQ(sys.added, (std::vector<std::string>{"/user/Fonts/A.ttf", "/user/Fonts/B.ttf"}));
  // The fake is a local and the fonts code still refers to it, so the system must be put back
  // before the test returns. The checks above do not leave the test on failure, so this line is
  // reached.
  fonts::connectFonts(fonts::systemFonts(), {});
}

TEST(FontAssets, WebFontsAreServedFromTheInstalledFile) {
  fakeFonts sys;
  fonts::collection data;
  data.list = {"ofl/a/A.ttf", "ofl/b/B.ttf", "ofl/c/C.ttf"};
  data.webFonts = {{"t001-400.woff2", "A.ttf"}, {"t002-400.woff2", "B.ttf"}, {"t003-400.woff2", "C.ttf"}};
  // A lies in both folders, B only beside the program and C, though listed, in neither. These are
  // a few bytes long and still served, so the size limit for installing does not apply here.
  sys.stored = {{"/user/Fonts/A.ttf", "userA"}, {"/app/fonts/A.ttf", "srcA"}, {"/app/fonts/B.ttf", "srcB"}};
  fonts::connectFonts(sys, {}, &data);
  struct Case {
    const char* asset;
    std::optional<std::string> bytes;
  } cases[] = {
      {"fonts/t001-400.woff2", "userA"},  // the installed copy first
      {"fonts/t002-400.woff2", "srcB"},   // else the one beside the program
      {"fonts/t003-400.woff2", std::nullopt},
      {"t001-400.woff2", std::nullopt},  // only under fonts/
      {"Fonts/t001-400.woff2", std::nullopt},
      {"fonts/A.ttf", std::nullopt},  // a font file is no web font name
      {"fonts/fonts/t001-400.woff2", std::nullopt},
      {"fonts/", std::nullopt},
  };
  // An asset matches only if what follows one leading "fonts/", in that exact case, is a key of
  // webFonts. The doubled folder therefore fails.
  for (const Case& c : cases) EXPECT_EQ(fonts::installedFontFor(c.asset), c.bytes) << c.asset;
  fonts::connectFonts(fonts::systemFonts(), {});
}

TEST(FontAssets, LinuxInstallsNothing) {
  fonts::connectFonts(fonts::systemFonts(), {});
  EXPECT_FALSE(fonts::fontsAvailable());
  EXPECT_EQ(fonts::fontsState()["available"], false);
  EXPECT_TRUE(fonts::userFontDir().empty());
}

// Unpacks gzip data piece by piece and gives the whole text or an empty string, never a part.
std::string gunzip(std::string_view z) {
  std::string out;
  z_stream s{};
  // 15 asks for the largest window and the added 16 makes zlib expect a gzip header instead of a
  // zlib one.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return out;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = uInt(z.size());
  char buf[16384];
  int rc = Z_OK;
  // Runs until the stream ends or fails. 40000 bytes come out as 16384, 16384 and 7232. Cut-off
  // input ends the loop too, because inflate reports an error once it can make no progress.
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    // avail_out is the room left in the buffer, so the difference is what this round produced.
    out.append(buf, sizeof buf - s.avail_out);
  }
  inflateEnd(&s);
  return rc == Z_STREAM_END ? out : std::string();
}

// A file that cannot be opened reads as an empty string, which fails the caller's check of the
// parsed JSON.
std::string slurpFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "fonts" folder that the build made beside the programs of this build tree.
fs::path deliveredFonts() {
  // With an error code the call does not throw, and an unreadable link gives an empty path.
  // Otherwise the program's own folder is left as well: /build/tests/unit leads to /build/fonts.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path().parent_path() / "fonts";
}

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole entry is the name.
std::string fileNameOf(const std::string& entry) { return entry.substr(entry.rfind('/') + 1); }

nlohmann::json builtInCatalogue() {
  // The false turns off exceptions: damaged text gives a discarded value, which the caller's
  // is_object() check refuses.
  return nlohmann::json::parse(gunzip(assets::find("fonts/fonts.json.z")), nullptr, false);
}

TEST(FontCollection, ListNamesTheDeliveredFilesOnce) {
  const fonts::collection& c = fonts::builtInCollection();
  // An assertion, because the loop over the first three fonts below indexes the list without
  // checking again.
  ASSERT_GE(c.list.size(), 3u);
  EXPECT_LE(c.list.size(), 500u);
  // "licence/family/file" with the fonts' own file names.
  const std::regex entry(R"((ofl|gpl|vera|apache)/([a-z0-9]+)/([A-Za-z0-9._-]+\.ttf))");
  std::set<std::string> files;
  for (const std::string& e : c.list) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(e, m, entry)) << e;
    // All fonts land in one flat folder, so two families must not share a file name even though
    // their entries differ.
    EXPECT_TRUE(files.insert(m[3]).second) << "twice: " << e;
  }
  const fs::path dir = deliveredFonts();
  // Has to stop the test here, as the directory iterator below throws when the folder is missing.
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::set<std::string> delivered;
  for (const auto& f : fs::directory_iterator(dir))
    if (f.path().extension() == ".ttf") delivered.insert(f.path().filename().string());
  EXPECT_EQ(delivered, files) << "the folder beside the program holds exactly the list's fonts";
  // The first three decide whether fonts are available at all: real fonts, present.
  for (std::size_t i = 0; i < 3; ++i) {
    std::error_code ec;
    EXPECT_GT(fs::file_size(dir / fileNameOf(c.list[i]), ec), 1000u) << c.list[i];
  }
  // The pages' state says the list's size before any run, and the notice the count it installed.
  fonts::connectFonts(fonts::systemFonts(), {});
  EXPECT_EQ(fonts::fontsState()["total"], c.list.size());
  EXPECT_EQ(fonts::noticeText(c.list.size()),
            std::to_string(c.list.size()) + " fonts are ready in Word, Photoshop and other apps.");
  EXPECT_EQ(fonts::noticeText(1), "1 font is ready in Word, Photoshop and other apps.");
}

TEST(FontCollection, MapAndCatalogueStandForFontsOfTheList) {
  const fonts::collection& c = fonts::builtInCollection();
  std::set<std::string> files;
  for (const std::string& e : c.list) files.insert(fileNameOf(e));
  // An empty map would let the loop below pass without checking anything.
  ASSERT_FALSE(c.webFonts.empty());
  for (const auto& [web, file] : c.webFonts) {
    EXPECT_TRUE(std::regex_match(web, std::regex(R"(t\d{3}-(400|700)\.woff2)"))) << web;
    EXPECT_TRUE(files.count(file)) << web << " -> " << file;
  }
  // Each family's name is the one its regular font carries (sources.json says which).
  std::map<std::string, std::string> familyOf;
  const auto sources = nlohmann::json::parse(slurpFile(deliveredFonts() / "sources.json"), nullptr, false);
  ASSERT_TRUE(sources.is_array());
  for (const auto& s : sources) familyOf[s["file"].get<std::string>()] = s["family"].get<std::string>();
  // Repeated files collapse in the map, so equal sizes show that no listed font is lost to a
  // double entry.
  EXPECT_EQ(familyOf.size(), c.list.size());

  const auto catalogue = builtInCatalogue();
  ASSERT_TRUE(catalogue.is_object());
  // used collects the web fonts that the catalogue refers to, for the comparison with the whole
  // map at the end.
  std::set<std::string> used, ids;
  // Each key's script by its ISO 15924 code, as the entries name the scripts they cover.
  const std::map<std::string, std::string> codeOf = {
      {"kn", "Knda"}, {"ta", "Taml"}, {"te", "Telu"}, {"ml", "Mlym"}, {"hi", "Deva"}, {"mr", "Deva"},
      {"ne", "Deva"}, {"bn", "Beng"}, {"gu", "Gujr"}, {"pa", "Guru"}, {"or", "Orya"}, {"latin", "Latn"}};
  std::set<std::string> knownCodes;
  for (const auto& [key, code] : codeOf) knownCodes.insert(code);
  std::size_t twoScripts = 0;
  for (const char* key : {"kn", "ta", "te", "ml", "hi", "bn", "gu", "pa", "or", "latin", "mr", "ne"}) {
    ASSERT_TRUE(catalogue.contains(key)) << key;
    EXPECT_FALSE(catalogue[key].empty()) << key;
    for (const auto& f : catalogue[key]) {
      const std::string id = f["id"], reg = f["reg"];
      // Must be an assertion: the at() below throws on a name that the map does not have.
      ASSERT_TRUE(c.webFonts.count(reg)) << f.dump();
      // The first character of the id is dropped and the rest reused, so an id ending in 001 needs
      // "t001-400.woff2".
      EXPECT_EQ(reg, "t" + id.substr(1) + "-400.woff2") << f.dump();
      EXPECT_EQ(f["name"], familyOf[c.webFonts.at(reg)]) << f.dump();
      used.insert(reg);
      if (f.contains("bold")) {
        ASSERT_TRUE(c.webFonts.count(f["bold"].get<std::string>())) << f.dump();
        EXPECT_EQ(f["bold"], "t" + id.substr(1) + "-700.woff2") << f.dump();
        used.insert(f["bold"].get<std::string>());
      }
      EXPECT_EQ(f["w"], 400);
      // The scripts whose letters the family has: its own among them, each a known code once.
      ASSERT_TRUE(f["scripts"].is_array()) << f.dump();
      const auto scripts = f["scripts"].get<std::vector<std::string>>();
      // A set drops repeats, so a smaller size means a code was listed twice.
      EXPECT_EQ(std::set<std::string>(scripts.begin(), scripts.end()).size(), scripts.size()) << f.dump();
      EXPECT_NE(std::find(scripts.begin(), scripts.end(), codeOf.at(key)), scripts.end()) << f.dump();
      for (const std::string& code : scripts) EXPECT_TRUE(knownCodes.count(code)) << f.dump();
      // Families under hi, mr and ne are counted three times, which does no harm as the number is
      // only compared with 0.
      if (scripts.size() > 1) ++twoScripts;
      EXPECT_TRUE(std::set<std::string>({"Sans", "Serif", "Display", "Cursive", "Mono"}).count(f["cat"]))
          << f.dump();
      // These two keys repeat Hindi's entries, so their ids have been seen already and would look
      // like duplicates.
      if (std::string(key) != "mr" && std::string(key) != "ne") {
        EXPECT_TRUE(ids.insert(id).second) << "twice: " << id;
      }
    }
  }
  // Devanagari's families serve Hindi, Marathi and Nepali alike.
  EXPECT_EQ(catalogue["mr"], catalogue["hi"]);
  EXPECT_EQ(catalogue["ne"], catalogue["hi"]);
  // The coverage is measured, not assumed from the key: some Indian families also carry Latin.
  EXPECT_GT(twoScripts, 0u);
  // No web font is carried that the pages cannot find.
  EXPECT_EQ(used.size(), c.webFonts.size());
}

TEST(FontCollection, InterfaceFontsCoverEveryScriptInTwoWeights) {
  const std::string css = gunzip(assets::find("ui-fonts.css.z"));
  ASSERT_FALSE(css.empty());
  const fonts::collection& c = fonts::builtInCollection();
  const std::regex face(
      R"re(@font-face \{ font-family: "QOLU UI"; src: url\("/fonts/(t\d{3}-\d{3}\.woff2)"\) format\("woff2"\); font-weight: (\d+);[^}]*font-display: swap; unicode-range: ([^;]+); \})re");
  // Keyed by the full text of the range, so regular and bold pair up only if their ranges are
  // written alike.
  std::map<std::string, std::set<std::string>> weightsByRange;
  int faces = 0;
  for (std::sregex_iterator it(css.begin(), css.end(), face), end; it != end; ++it, ++faces) {
    const std::string web = (*it)[1], weight = (*it)[2], range = (*it)[3];
    EXPECT_TRUE(c.webFonts.count(web)) << web;
    // In "t001-400.woff2" the three characters from position 5 are "400", which must match the
    // weight that the rule declares.
    EXPECT_EQ(web.substr(5, 3), weight) << web;
    weightsByRange[range].insert(weight);
  }
  // A rule that the pattern misses still has its '@', so the count of '@' would exceed the faces
  // matched.
  EXPECT_EQ(faces, int(std::count(css.begin(), css.end(), '@'))) << "every rule in the expected form";
  // Latin and the nine Indian scripts, each in regular and bold.
  std::set<std::string> blocks;
  for (const auto& [range, weights] : weightsByRange) {
    EXPECT_EQ(weights, (std::set<std::string>{"400", "700"})) << range;
    // Keeps the range up to the first comma, or all of it when there is none, since a script may
    // add further ranges after its main block.
    blocks.insert(range.substr(0, range.find(',')));
  }
  EXPECT_EQ(blocks, (std::set<std::string>{"U+0000-00FF", "U+0900-097F", "U+0980-09FF", "U+0A00-0A7F",
                                           "U+0A80-0AFF", "U+0B00-0B7F", "U+0B80-0BFF", "U+0C00-0C7F",
                                           "U+0C80-0CFF", "U+0D00-0D7F"}));
}

}  // namespace
