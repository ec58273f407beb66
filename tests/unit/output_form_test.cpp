#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "state/state.h"
#include "legacy/kannada.h"
#include "test_util.h"
#include "typing/output_form.h"

using typing::caretVerdict;
using typing::exeInfo;
using typing::foundRule;
using typing::Window;

namespace {

// A desktop of numbered windows. Background tasks wait in a list until the test runs them, so a
// test can look at the state while learning is still under way.
struct fakeSystem : typing::FormSystem {
  std::map<Window, std::uint32_t> pids;
  std::map<std::uint32_t, exeInfo> exes;          // what each process's executable reads as
  std::map<std::uint32_t, std::uint64_t> starts;  // each process's start; 0 when not listed
  std::map<Window, std::string> titles, classes;
  std::vector<std::function<void()>> tasks;
  Window tray = 0, switcher = 0;
  bool mouse = false;
  std::int64_t now = 100000;
  int exeReads = 0, refreshes = 0;

  void addApp(Window w, std::uint32_t pid, std::string exe, int version) {
    pids[w] = pid;
    exes[pid] = exeInfo{std::move(exe), version, pid};
  }
  void runTasks() {
    std::vector<std::function<void()>> now;
    now.swap(tasks);
    for (auto& t : now) t();
  }

  std::uint32_t processOf(Window w) override {
    auto it = pids.find(w);
    return it == pids.end() ? 0 : it->second;
  }
  exeInfo exeAndVersion(Window w) override {
    ++exeReads;
    std::uint32_t pid = processOf(w);
    if (pid == 0) return {};
    auto it = exes.find(pid);
    return it == exes.end() ? exeInfo{"", 0, pid} : it->second;
  }
  void background(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::string windowTitle(Window w) override { return titles.count(w) ? titles[w] : ""; }
  std::string className(Window w) override { return classes.count(w) ? classes[w] : ""; }
  Window trayWindow() override { return tray; }
  Window switchWindow() override { return switcher; }
  bool mouseButtonDown() override { return mouse; }
  std::int64_t nowMs() override { return now; }
  void refreshTray() override { ++refreshes; }
  std::uint64_t processStart(std::uint32_t pid) override {
    auto it = starts.find(pid);
    return it == starts.end() ? 0 : it->second;
  }
};

// A fixed-file-information record with the given most significant version words.
std::vector<unsigned char> fixedInfo(std::uint32_t fileMS, std::uint32_t productMS, std::size_t size = 52) {
  std::vector<unsigned char> rec(size, 0);
  std::uint32_t sig = 0xFEEF04BD;
  std::memcpy(rec.data(), &sig, 4);
  if (size >= 12) std::memcpy(rec.data() + 8, &fileMS, 4);
  if (size >= 20) std::memcpy(rec.data() + 16, &productMS, 4);
  return rec;
}

}  // namespace

TEST(RuleFor, PublishingListByNameAndVersion) {
  // clang-format off
  struct Case { const char* exe; int version; bool listed, legacy; } cases[] = {
      {"photoshop.exe", 18, true, true},   // below its threshold of 19
      {"photoshop.exe", 19, true, false},  // the threshold itself handles Unicode
      {"photoshop.exe", 21, true, false},
      {"photoshop.exe", 0, true, true},    // no version block: assume old
      {"Photoshop.EXE", 18, true, true},   // Windows names are not case-sensitive
      {"pagemaker.exe", 7, true, true},    // threshold 0: every version
      {"pagemaker.exe", 99, true, true},
      {"pm65.exe", 0, true, true},
      {"fh11.exe", 11, true, true},
      {"illustrator.exe", 21, true, true},
      {"illustrator.exe", 22, true, false},
      {"indesign.exe", 13, true, false},
      {"coreldrw.exe", 18, true, true},
      {"corelpp.exe", 24, true, false},
      {"qxp.exe", 11, true, true},
      {"afterfx.exe", 15, true, false},
      {"premiere.exe", 11, true, true},
      {"adobe premiere pro.exe", 12, true, false},  // a name with spaces
      {"ADOBE PREMIERE PRO.EXE", 5, true, true},
      {"notepad.exe", 10, false, false},
      {"photoshop", 18, false, false},     // only the exact file name counts
      {"xphotoshop.exe", 18, false, false},
      {"photoshop.exe ", 18, false, false},
      {"", 0, false, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::optional<typing::appRule> r = typing::publishingRule(c.exe, c.version);
    ASSERT_EQ(r.has_value(), c.listed) << c.exe << " " << c.version;
    if (!r) continue;
    EXPECT_EQ(r->legacy, c.legacy) << c.exe << " " << c.version;
    EXPECT_TRUE(r->keys) << c.exe;  // every listed program is typed with key strokes
  }
}

TEST(RuleFor, FileNameOfTheImagePath) {
  // clang-format off
  struct Case { const char* path; const char* name; } cases[] = {
      {"C:\\Program Files\\Adobe\\Adobe Photoshop CC\\Photoshop.exe", "photoshop.exe"},
      {"D:\\PM\\PM70.EXE", "pm70.exe"},
      {"C:\\Program Files\\Adobe\\Adobe Premiere Pro.exe", "adobe premiere pro.exe"},
      {"\\\\?\\C:\\Tools\\notepad.exe", "notepad.exe"},
      {"qxp.exe", "qxp.exe"},
      {"C:\\dir\\", ""},
      {"", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(typing::exeFileName(c.path), c.name) << c.path;
}

TEST(RuleFor, MajorVersionFromTheFixedRecord) {
  // clang-format off
  struct Case { std::uint32_t fileMS, productMS; std::size_t size; int major; } cases[] = {
      {0x00150000, 0x00120003, 52, 18},  // the product version wins over the file version
      {0x00150002, 0x00000007, 52, 21},  // product major 0: the file version's major
      {0x00000000, 0x00000000, 52, 0},
      {0x00150000, 0x00120003, 51, 0},   // shorter than the record
      {0x00150000, 0x00120003, 60, 18},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto rec = fixedInfo(c.fileMS, c.productMS, c.size);
    EXPECT_EQ(typing::majorVersion(rec.data(), rec.size()), c.major)
        << std::hex << c.productMS << " " << c.size;
  }
  EXPECT_EQ(typing::majorVersion(nullptr, 52), 0);
}

class RuleForLearning : public ::testing::Test {
 protected:
  fakeSystem sys;
  typing::formDetector det{sys};
};

TEST_F(RuleForLearning, FirstWordHasNoRuleTheFollowingOnesDo) {
  sys.addApp(10, 500, "photoshop.exe", 18);
  EXPECT_EQ(det.ruleFor(10), foundRule{});
  EXPECT_EQ(sys.tasks.size(), 1u);
  // Still learning: no second task, still no rule.
  EXPECT_EQ(det.ruleFor(10), foundRule{});
  EXPECT_EQ(sys.tasks.size(), 1u);
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(10), (foundRule{true, true, true}));
  EXPECT_EQ(sys.exeReads, 1);
  EXPECT_TRUE(sys.tasks.empty());
}

TEST_F(RuleForLearning, RulesFollowTheProcessNotTheWindow) {
  sys.addApp(10, 500, "photoshop.exe", 21);
  sys.pids[11] = 500;  // a second window of the same process
  sys.addApp(20, 600, "notepad.exe", 10);
  sys.addApp(30, 700, "pagemaker.exe", 0);
  det.ruleFor(10);
  det.ruleFor(11);
  det.ruleFor(20);
  det.ruleFor(30);
  EXPECT_EQ(sys.tasks.size(), 3u);  // one per process
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(11), (foundRule{false, true, true}));
  EXPECT_EQ(det.ruleFor(20), foundRule{});  // learned without a rule: the caret decides
  EXPECT_EQ(det.ruleFor(30), (foundRule{true, true, true}));
  EXPECT_TRUE(sys.tasks.empty());  // nobody is learned twice
  EXPECT_EQ(sys.exeReads, 3);
}

TEST_F(RuleForLearning, ProcessThatCannotBeOpenedIsLearnedWithoutARule) {
  sys.pids[10] = 500;  // no executable readable for it
  det.ruleFor(10);
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(10), foundRule{});
  EXPECT_TRUE(sys.tasks.empty());
}

TEST_F(RuleForLearning, ReusedProcessIdDoesNotInheritTheEndedProcesssRule) {
  sys.addApp(10, 500, "photoshop.exe", 18);
  sys.starts[500] = 1000;
  det.ruleFor(10);
  sys.runTasks();
  ASSERT_EQ(det.ruleFor(10), (foundRule{true, true, true}));
  // The program ends and the system gives its id to a new notepad.
  sys.pids.erase(10);
  sys.addApp(40, 500, "notepad.exe", 10);
  sys.starts[500] = 2000;
  EXPECT_EQ(det.ruleFor(40), foundRule{});
  ASSERT_EQ(sys.tasks.size(), 1u) << "the new process is learned as a stranger";
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(40), foundRule{});
  EXPECT_TRUE(sys.tasks.empty());
  // And the other way: a publishing program on an id a plain program had gets its own rule.
  sys.addApp(41, 500, "pagemaker.exe", 0);
  sys.pids.erase(40);
  sys.starts[500] = 3000;
  det.ruleFor(41);
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(41), (foundRule{true, true, true}));
}

TEST_F(RuleForLearning, ProcessReplacedWhileBeingLearnedIsTriedAgain) {
  sys.addApp(10, 500, "notepad.exe", 10);
  sys.starts[500] = 1000;
  det.ruleFor(10);
  // Before the task runs, the id belongs to a publishing program.
  sys.addApp(10, 500, "photoshop.exe", 18);
  sys.starts[500] = 2000;
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(10), (foundRule{true, true, true})) << "learned under the process it read";
  sys.starts[500] = 1000;  // what ruleFor noted is no longer marked as being learned
  det.ruleFor(10);
  EXPECT_EQ(sys.tasks.size(), 1u);
}

TEST_F(RuleForLearning, WindowGoneBeforeLearningIsTriedAgain) {
  sys.addApp(10, 500, "photoshop.exe", 18);
  sys.pids[11] = 500;
  det.ruleFor(10);
  sys.pids.erase(10);  // the window closed before the task looked at it
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(11), foundRule{});
  ASSERT_EQ(sys.tasks.size(), 1u);  // the process's other window starts learning again
  sys.runTasks();
  EXPECT_EQ(det.ruleFor(11), (foundRule{true, true, true}));
}

TEST(CaretVerdict, LineTextDecides) {
  // clang-format off
  struct Case { const char* line; caretVerdict v; } cases[] = {
      {"", caretVerdict::kUnknown},
      {" \t\r\n", caretVerdict::kUnknown},
      {"\u00A0\u00A0\u00A0", caretVerdict::kUnknown},  // no-break spaces are white space, not glyphs
      {"Hello", caretVerdict::kUnknown},
      {"ÀÁÂ abc", caretVerdict::kLegacyKn},
      {"ÀÁ", caretVerdict::kLegacyKn},
      {"À abc", caretVerdict::kUnknown},               // one high character is not enough
      {"ÀÁ abcdefgh", caretVerdict::kLegacyKn},        // eight letters: at most four per high one
      {"ÀÁ abcdefghi", caretVerdict::kUnknown},
      {"ÿþ", caretVerdict::kLegacyKn},                  // U+00FF is the last of the range
      {"ĀĀĀ", caretVerdict::kUnknown},                  // U+0100 is past it
      {"ಕ", caretVerdict::kUnicode},
      {"ÀÁÂ ಕನ್ನಡ", caretVerdict::kUnicode},            // script letters win over the count
      {"Hello नमस्ते", caretVerdict::kUnicode},
      {"\u0CFF", caretVerdict::kUnicode},
      {"\u0C7F\u0C7F", caretVerdict::kUnknown},         // Telugu, just below the Kannada block
      {"\u0980", caretVerdict::kUnknown},               // Bengali, just after Devanagari
      {"  \u0900", caretVerdict::kUnicode},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(typing::lineVerdict(c.line), c.v) << cps(c.line);
}

TEST(CaretVerdict, LegacyKannadaTextIsRecognised) {
  // What the legacy encoder writes is what a legacy document's line shows.
  std::string line = legacy::ToLegacyKn("ನಮಸ್ಕಾರ ಕನ್ನಡ ಭಾಷೆ");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(typing::lineVerdict(line), caretVerdict::kLegacyKn) << cps(line);
}

TEST(CaretChecks, OneRequestWaitsAndNewerOnesAreDropped) {
  typing::caretQueue q;
  EXPECT_TRUE(q.offer(7));
  EXPECT_FALSE(q.offer(8));
  EXPECT_EQ(q.take(), std::optional<Window>(7));
  EXPECT_TRUE(q.offer(9));
  EXPECT_EQ(q.take(), std::optional<Window>(9));
  q.close();
  EXPECT_FALSE(q.offer(10));
  EXPECT_EQ(q.take(), std::nullopt);
}

TEST(CaretChecks, TakeWaitsForAnOfferAndEndsOnClose) {
  typing::caretQueue q;
  std::mutex m;
  std::vector<Window> seen;
  std::thread watcher([&] {
    while (auto w = q.take()) {
      std::lock_guard<std::mutex> hold(m);
      seen.push_back(*w);
    }
  });
  for (Window w = 1; w <= 3; ++w)
    while (!q.offer(w)) std::this_thread::yield();  // until the watcher has emptied the slot
  for (bool all = false; !all; std::this_thread::yield()) {
    std::lock_guard<std::mutex> hold(m);
    all = seen.size() == 3;
  }
  q.close();
  watcher.join();
  EXPECT_EQ(seen, (std::vector<Window>{1, 2, 3}));
}

class CaretWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    app::autoOldKn = 0;
    app::autoOldDev = 0;
  }
  void TearDown() override { SetUp(); }
  bool check(Window w) {
    return typing::caretCheck(st, sys, w, [this] {
      ++probes;
      return verdict;
    });
  }
  fakeSystem sys;
  typing::caretWatch st;
  caretVerdict verdict = caretVerdict::kUnknown;
  int probes = 0;
};

TEST_F(CaretWatcher, SameWindowIsAskedAtMostOncePerOneAndAHalfSeconds) {
  EXPECT_TRUE(check(5));
  sys.now += 1499;
  EXPECT_FALSE(check(5));
  EXPECT_TRUE(check(6));  // another window is asked at once
  EXPECT_TRUE(check(5));  // and so is the first one again after it
  sys.now += 1500;
  EXPECT_TRUE(check(5));
  EXPECT_EQ(probes, 4);
}

TEST_F(CaretWatcher, HeldMouseButtonSkipsTheCheckAndRemembersNothing) {
  sys.mouse = true;
  EXPECT_FALSE(check(5));
  sys.mouse = false;
  EXPECT_TRUE(check(5));  // the skipped request did not count as the window's check
  EXPECT_EQ(probes, 1);
}

TEST_F(CaretWatcher, KnownVerdictsSetTheFlagsOnlyWhenTheyChange) {
  verdict = caretVerdict::kUnicode;
  check(1);
  EXPECT_EQ(sys.refreshes, 0);  // the flags already say Unicode
  verdict = caretVerdict::kLegacyKn;
  check(2);
  EXPECT_EQ(app::autoOldKn.load(), 1);
  EXPECT_EQ(app::autoOldDev.load(), 0);
  EXPECT_EQ(sys.refreshes, 1);
  check(3);
  EXPECT_EQ(sys.refreshes, 1);
  verdict = caretVerdict::kUnknown;  // unknown leaves the flags as they are
  check(4);
  EXPECT_EQ(app::autoOldKn.load(), 1);
  EXPECT_EQ(sys.refreshes, 1);
  verdict = caretVerdict::kUnicode;
  check(5);
  EXPECT_EQ(app::autoOldKn.load(), 0);
  EXPECT_EQ(sys.refreshes, 2);
}

TEST_F(CaretWatcher, VerdictIsRestoredAfterAPublishingProgramChangedTheFlags) {
  verdict = caretVerdict::kLegacyKn;
  check(1);
  // A publishing program's rule switched the flags to Unicode for Kannada and legacy Devanagari.
  app::autoOldKn.exchange(0);
  app::autoOldDev.exchange(1);
  sys.now += 2000;
  check(1);
  EXPECT_EQ(app::autoOldKn.load(), 1);
  EXPECT_EQ(app::autoOldDev.load(), 0);
  // Back again within 1.5 s: the application is not asked, but its verdict still applies.
  app::autoOldKn.exchange(0);
  sys.now += 100;
  EXPECT_FALSE(check(1));
  EXPECT_EQ(app::autoOldKn.load(), 1);
  EXPECT_EQ(probes, 2);
  EXPECT_EQ(sys.refreshes, 3);
}

TEST_F(CaretWatcher, WatcherTakesRequestsUntilTheQueueCloses) {
  typing::caretQueue q;
  std::atomic<int> asked{0};
  std::thread t([&] {
    typing::runCaretWatcher(q, sys, [&] {
      ++asked;
      return caretVerdict::kLegacyKn;
    });
  });
  bool offered = q.offer(42);
  EXPECT_TRUE(offered);
  while (offered && asked.load() == 0) std::this_thread::yield();
  q.close();
  t.join();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(app::autoOldKn.load(), 1);
}

class OutputFormTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    typing::lastTarget = 0;
    sys.tray = 1;
    sys.switcher = 2;
    sys.classes = {{3, "Shell_TrayWnd"}, {4, "Progman"}, {5, "Notepad"}, {6, "Word"}};
    sys.titles = {{5, "Untitled - Notepad"}, {6, "Document1"}, {7, "QOLU voice"}};
    sys.addApp(5, 50, "notepad.exe", 10);
    sys.addApp(6, 60, "winword.exe", 16);
  }
  void TearDown() override { typing::lastTarget = 0; }
  fakeSystem sys;
  typing::formDetector det{sys};
};

TEST_F(OutputFormTargets, OwnAndShellWindowsAreOurs) {
  // clang-format off
  struct Case { const char* title; const char* cls; bool ours; } cases[] = {
      {"QOLU by Vant Sila", "Chrome_WidgetWin_1", true},
      {"QOLU by Vant Sila - Kannada", "Chrome_WidgetWin_1", true},
      {"QOLU voice", "", true},
      {"QOLU pen - handwriting", "", true},
      {"QOLU switch", "", true},
      {"qolu voice", "", false},            // titles compare exactly
      {"My QOLU voice notes", "", false},   // at the start only
      {"QOLU by VantSila", "", false},
      {"", "Progman", true},
      {"", "WorkerW", true},
      {"", "Shell_TrayWnd", true},
      {"", "Shell_SecondaryTrayWnd", true},
      {"", "NotifyIconOverflowWindow", true},
      {"", "TopLevelWindowForOverflowXamlIsland", true},
      {"", "progman", false},
      {"Program Manager", "Notepad", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    sys.titles[100] = c.title;
    sys.classes[100] = c.cls;
    EXPECT_EQ(det.isOurs(100), c.ours) << c.title << " / " << c.cls;
  }
  EXPECT_TRUE(det.isOurs(0));
  EXPECT_TRUE(det.isOurs(1));  // the tray window
  EXPECT_TRUE(det.isOurs(2));  // the switch
  sys.switcher = 0;            // no switch: 0 matches nothing but window 0
  EXPECT_FALSE(det.isOurs(5));
}

TEST_F(OutputFormTargets, ForegroundEventsKeepTheLastTargetAndLearnIt) {
  det.foregroundStart(5);
  EXPECT_EQ(typing::lastTarget.load(), 5u);
  EXPECT_TRUE(sys.tasks.empty());  // the start only notes the window
  det.foregroundEvent(3);          // the taskbar
  det.foregroundEvent(4);          // the desktop
  det.foregroundEvent(7);          // our voice window
  det.foregroundEvent(0);
  EXPECT_EQ(typing::lastTarget.load(), 5u);
  EXPECT_TRUE(sys.tasks.empty());
  det.foregroundEvent(6);
  EXPECT_EQ(typing::lastTarget.load(), 6u);
  EXPECT_EQ(sys.tasks.size(), 1u);  // Word is being learned before its first key
}

TEST_F(OutputFormTargets, ForegroundStartOnOurWindowKeepsNoTarget) {
  det.foregroundStart(7);
  EXPECT_EQ(typing::lastTarget.load(), 0u);
}

TEST_F(OutputFormTargets, PollStandsInUntilTheFirstEvent) {
  det.foregroundStart(3);
  EXPECT_EQ(typing::lastTarget.load(), 0u);
  EXPECT_TRUE(det.foregroundPoll(3));
  EXPECT_EQ(typing::lastTarget.load(), 0u);
  EXPECT_TRUE(det.foregroundPoll(5));
  EXPECT_EQ(typing::lastTarget.load(), 5u);
  EXPECT_EQ(sys.tasks.size(), 1u);
  EXPECT_TRUE(det.foregroundPoll(5));  // no change: nothing more to do
  EXPECT_EQ(sys.tasks.size(), 1u);
  EXPECT_TRUE(det.foregroundPoll(4));
  EXPECT_EQ(typing::lastTarget.load(), 5u);
  det.foregroundEvent(6);
  EXPECT_FALSE(det.foregroundPoll(5));  // events arrive: the poll ends and changes nothing
  EXPECT_EQ(typing::lastTarget.load(), 6u);
}
