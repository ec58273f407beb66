// translateText's race with scripted translators: who wins, who waits, and what counts as none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "translate/translate.h"

namespace {

using namespace std::chrono_literals;
using translate::result;

// A door a translator waits behind until the test opens it.
struct gate {
  // Guards both flags below.
  std::mutex m;
  // Shared by two kinds of waiter, pass() for `open` and waitReached() for `reached`, hence
  // notify_all: waking a single thread could pick the wrong one.
  std::condition_variable cv;
  bool open = false;
  bool reached = false;
  // Announces the arrival before blocking, and the wait gives up the mutex so release() can get
  // in. There is no time limit here: a test that hands out a gate has to release it, or the
  // translator's thread stays blocked.
  void pass() {
    std::unique_lock<std::mutex> lock(m);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  // The door stays open afterwards, so one release lets through those waiting and those who come
  // later.
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  // Returns false after 20 seconds, so a translator that never arrives fails the test instead of
  // hanging it.
  bool waitReached() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 20s, [&] { return reached; });
  }
};

// What the scripted translators saw, and a count of those that finished.
struct log {
  // Guards all the members below. Translators write them from other threads, so a test reading
  // them directly has to lock it too.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> calls;  // "name text from to"
  int finished = 0;
  std::vector<std::chrono::milliseconds> waits;
  void called(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    calls.push_back(s);
  }
  void done() {
    std::lock_guard<std::mutex> lock(m);
    ++finished;
    cv.notify_all();
  }
  // Asks for at least `n`, since more translators may finish before the waiting thread wakes.
  bool waitFinished(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 20s, [&] { return finished >= n; });
  }
};

// The log and gate are captured as shared pointers because a translator may still be running after
// translateText has returned. The call is recorded before the gate and counted as finished after
// it, so a held translator shows in `calls` but not in `finished`.
translate::translatorFn scripted(std::shared_ptr<log> l, std::string name, result r,
                                 std::shared_ptr<gate> g = nullptr) {
  return [l, name, r, g](const std::string& text, const std::string& from, const std::string& to) {
    l->called(name + " " + text + " " + from + " " + to);
    if (g) g->pass();
    l->done();
    return r;
  };
}

// Sets no error even when the text is blank or a quota notice. Such results look successful, and
// the race has to reject them by their text.
result ok(std::string text, std::string source = "") {
  return result{std::move(text), std::move(source), {}};
}
result err(std::string e) { return result{{}, {}, std::move(e)}; }

// The delay before MyMemory is replaced by a function that notes the requested time and returns at
// once, so no test spends it for real. With a gate, the delay lasts until the test releases it.
translate::translators race(std::shared_ptr<log> l, result g1, result g2, result lingva, result mm,
                            std::shared_ptr<gate> myMemoryDelay = nullptr) {
  translate::translators t;
  t.google = scripted(l, "google", g1);
  t.google2 = scripted(l, "google2", g2);
  t.lingva = scripted(l, "lingva", lingva);
  t.myMemory = scripted(l, "mymemory", mm);
  t.wait = [l, myMemoryDelay](std::chrono::milliseconds d) {
    {
      // The lock ends with this block. Held across pass(), it would stop the other translators
      // from logging while MyMemory is delayed.
      std::lock_guard<std::mutex> lock(l->m);
      l->waits.push_back(d);
    }
    if (myMemoryDelay) myMemoryDelay->pass();
  };
  return t;
}

TEST(TranslateRace, OnlyUsableAnswersCount) {
  const result none = err("503 Service Unavailable");
  struct Case {
    const char* name;
    result g1, g2, lingva, mm;
    const char* text;
    const char* source;
  } cases[] = {
      {"google reports its detection", ok("ಹಲೋ", "en"), none, none, none, "ಹಲೋ", "en"},
      {"errors are skipped", none, none, ok("ಹಲೋ", "ignored"), none, "ಹಲೋ", "auto"},
      {"notices are skipped", ok("MYMEMORY WARNING: quota"), ok("  \n"), none, ok("ಹಲೋ"), "ಹಲೋ", "auto"},
      {"empty text is no answer", ok(""), err("bad response"), none, ok("ಹಲೋ", "x"), "ಹಲೋ", "auto"},
      {"an error with a text is no answer", result{"ಹಲೋ", "en", "lingva empty"}, none, none, ok("ನಮಸ್ತೆ"),
       "ನಮಸ್ತೆ", "auto"},
  };
  for (auto& c : cases) {
    auto l = std::make_shared<log>();
    // The empty source language is reported as "auto" unless Google names one. The sources given
    // by Lingva ("ignored") and MyMemory ("x") are not passed on.
    result r = translate::translateText(race(l, c.g1, c.g2, c.lingva, c.mm), "hello", "", "kn");
    EXPECT_TRUE(r.ok()) << c.name << ": " << r.error;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.source, c.source) << c.name;
    // The race may return at the first usable answer, yet all four translators are expected to run
    // to their end, MyMemory included.
    ASSERT_TRUE(l->waitFinished(4)) << c.name;
  }
}

TEST(TranslateRace, AllFailingGivesTheOneError) {
  auto l = std::make_shared<log>();
  // The second answer carries no error, only a quota notice as its text, and must count as a
  // failure too. None of the separate errors reaches the caller.
  result r = translate::translateText(race(l, err("timeout"), ok("You used all your quota"),
                                           err("lingva empty"), err("mymemory unavailable")),
                                      "hello", "en", "kn");
  EXPECT_EQ(r.error, translate::kAllUnreachable);
  EXPECT_EQ(r.text, "");
  ASSERT_TRUE(l->waitFinished(4));
}

TEST(TranslateRace, NoAnswerByTheDeadlineIsNone) {
  auto l = std::make_shared<log>();
  auto held = std::make_shared<gate>();
  translate::translators t = race(l, ok("late"), ok("late"), ok("late"), ok("late"));
  // All four share one gate, so a single release frees them.
  for (auto* fn : {&t.google, &t.google2, &t.lingva, &t.myMemory})
    *fn = scripted(l, "held", ok("late"), held);
  t.deadline = 200ms;
  result r = translate::translateText(t, "hello", "en", "kn");
  EXPECT_EQ(r.error, translate::kAllUnreachable);
  EXPECT_EQ(r.text, "");
  // Released only after the result was checked: answers that come after the deadline change
  // nothing, but the threads still have to end.
  held->release();
  ASSERT_TRUE(l->waitFinished(4));
}

TEST(TranslateRace, EveryTranslatorGetsTheSameRequestAndMyMemoryWaits700ms) {
  auto l = std::make_shared<log>();
  translate::translateText(race(l, err("x"), err("x"), err("x"), err("x")), "a b", "", "kn");
  ASSERT_TRUE(l->waitFinished(4));
  std::lock_guard<std::mutex> lock(l->m);
  // The translators may start in any order, so the calls are sorted before comparing. The empty
  // source arrives at each of them as "auto".
  std::sort(l->calls.begin(), l->calls.end());
  EXPECT_EQ(l->calls, (std::vector<std::string>{"google a b auto kn", "google2 a b auto kn",
                                                "lingva a b auto kn", "mymemory a b auto kn"}));
  EXPECT_EQ(l->waits, std::vector<std::chrono::milliseconds>{700ms});  // only MyMemory waits
}

TEST(TranslateRace, MyMemoryIsAskedOnlyAfterItsDelay) {
  auto l = std::make_shared<log>();
  auto delay = std::make_shared<gate>();
  // Atomic because the test reads it while the caller thread may be writing it. `r` is a plain
  // object and is read only after join().
  std::atomic<bool> returned{false};
  result r;
  // translateText blocks until it has a result, so it runs on its own thread while the test
  // watches from outside.
  std::thread caller([&] {
    r = translate::translateText(race(l, err("x"), err("x"), err("x"), ok("ಹಲೋ"), delay), "hello", "en",
                                 "kn");
    returned = true;
  });
  ASSERT_TRUE(delay->waitReached());
  // MyMemory is still held in its delay, so these three can only be the others.
  ASSERT_TRUE(l->waitFinished(3));  // the three quick ones have failed
  {
    std::lock_guard<std::mutex> lock(l->m);
    for (auto& c : l->calls) EXPECT_FALSE(c.starts_with("mymemory")) << "asked before its delay ended";
  }
  EXPECT_FALSE(returned.load()) << "gave up before MyMemory had its turn";
  delay->release();
  caller.join();
  EXPECT_EQ(r.text, "ಹಲೋ");
  EXPECT_EQ(r.source, "en");
}

TEST(TranslateRace, ASlowTranslatorDoesNotHoldBackAGoodAnswer) {
  // Each of the others in turn hangs until the answer is out; the answer must not wait for it.
  for (int slow = 0; slow < 3; ++slow) {
    auto l = std::make_shared<log>();
    auto hold = std::make_shared<gate>();
    translate::translators t = race(l, err("x"), err("x"), err("x"), err("x"));
    // `slow` is the index of the translator that does answer: 0 is google, 1 google2, 2 lingva.
    // That one gets no gate, while the other two and MyMemory are held.
    t.google = scripted(l, "google", slow == 0 ? ok("ಹಲೋ", "en") : err("x"), slow == 0 ? nullptr : hold);
    t.google2 = scripted(l, "google2", slow == 1 ? ok("ಹಲೋ", "en") : err("x"), slow == 1 ? nullptr : hold);
    t.lingva = scripted(l, "lingva", slow == 2 ? ok("ಹಲೋ") : err("x"), slow == 2 ? nullptr : hold);
    t.myMemory = scripted(l, "mymemory", err("x"), hold);
    // The gate opens only after this returns, so the answer can't have depended on a held
    // translator finishing.
    result r = translate::translateText(t, "hello", "en", "kn");
    EXPECT_EQ(r.text, "ಹಲೋ") << slow;
    hold->release();
    ASSERT_TRUE(l->waitFinished(4));
  }
}

TEST(TranslateRace, FirstGoodAnswerWinsOverALaterOne) {
  auto l = std::make_shared<log>();
  auto late = std::make_shared<gate>();
  translate::translators t = race(l, err("x"), err("x"), err("x"), err("x"));
  t.google = scripted(l, "google", ok("late", "en"), late);
  t.lingva = scripted(l, "lingva", ok("first"));
  result r = translate::translateText(t, "hello", "de", "kn");
  EXPECT_EQ(r.text, "first");
  // Lingva's answer names no source, so the requested "de" is reported.
  EXPECT_EQ(r.source, "de");
  late->release();
  ASSERT_TRUE(l->waitFinished(4));
}

}  // namespace
