// The table of built indexes (one background build per dictionary), the word put in place of a
// typed word, and the mobile-candidates API answer, with injected builders.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/engines.h"
#include "mobile/api.h"
#include "mobile/mobile.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// Holds builds until the test opens it; opened on destruction too, so no build stays stuck.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return open; });
  }
};

struct Builds {
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  ~Builds() { gate->release(); }

  // Counts builds, waits at the gate, then indexes a small Kannada list.
  mobile::indexBuilder builder() const {
    return [gate = gate, count = count](std::string_view, std::string_view lang) {
      count->fetch_add(1);
      gate->wait();
      return mobile::buildMobileIndex("ನಮಸ್ಕರ\nಕನ್ನಡ\n", lang, "ನಾನು ನಮಸ್ಕಾರ\n");
    };
  }
};

TEST(MobileStore, ConcurrentRequestsStartOneBuild) {
  Builds builds;
  const mobile::indexStore store = mobile::makeIndexStore(builds.builder());
  std::atomic<int> gotIndex{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (mobile::mobileIndexFor(store, "kn")) gotIndex.fetch_add(1);
    });
  for (std::thread& t : callers) t.join();
  // Every call came back while the build was held at the gate.
  EXPECT_EQ(gotIndex.load(), 0);

  builds.gate->release();
  const mobile::indexPtr idx = mobile::mobileIndexNow(store, "kn");
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->words.size(), 4u);
  EXPECT_EQ(mobile::mobileIndexFor(store, "kn"), idx);
  EXPECT_EQ(builds.count->load(), 1);

  // Another dictionary is a build of its own.
  EXPECT_NE(mobile::mobileIndexNow(store, "te"), nullptr);
  EXPECT_NE(mobile::mobileIndexNow(store, "te"), idx);
  EXPECT_EQ(builds.count->load(), 2);
}

TEST(MobileStore, LanguagesWithoutADictionaryNeverBuild) {
  Builds builds;
  builds.gate->release();
  // If mobileIndexNow waited here at all, it would wait for days.
  const mobile::indexStore store = mobile::makeIndexStore(builds.builder(), 1 << 30, 1000s);
  for (const char* lang : {"ur", "en", "ru", ""}) {
    EXPECT_EQ(mobile::mobileIndexFor(store, lang), nullptr) << lang;
    EXPECT_EQ(mobile::mobileIndexNow(store, lang), nullptr) << lang;
  }
  EXPECT_EQ(builds.count->load(), 0);
}

TEST(MobileStore, WaitingGivesUpWhileTheBuildRuns) {
  Builds builds;
  const mobile::indexStore store = mobile::makeIndexStore(builds.builder(), 3, 1ms);
  EXPECT_EQ(mobile::mobileIndexNow(store, "kn"), nullptr);
  builds.gate->release();
  EXPECT_NE(mobile::mobileIndexNow(mobile::makeIndexStore(builds.builder(), 1000, 5ms), "kn"), nullptr);
}

TEST(MobileBest, ReplacesTheTypedWordOnlyWhenItMay) {
  Builds builds;
  const mobile::indexStore store = mobile::makeIndexStore(builds.builder());
  const std::string phon = mobile::mobilePhon(u32("namaskara"), "kn", "mobile");
  ASSERT_EQ(phon, "ನಮಸ್ಕರ");
  // No index yet: the phonetic text stays, and the key handler is not kept waiting.
  EXPECT_EQ(mobile::mobileBest(store, u32("namaskara"), "kn", phon), phon);
  builds.gate->release();
  ASSERT_NE(mobile::mobileIndexNow(store, "kn"), nullptr);
  EXPECT_EQ(mobile::mobileBest(store, u32("namaskara"), "kn", phon), "ನಮಸ್ಕಾರ");
  // An escaped word is never replaced, wherever the backslash is.
  for (const char* keys : {"\\namaskara", "nama\\skara", "namaskara\\"})
    EXPECT_EQ(mobile::mobileBest(store, u32(keys), "kn", phon), phon) << keys;
  // A language without a dictionary keeps its text.
  EXPECT_EQ(mobile::mobileBest(store, u32("privet"), "ru", "привет"), "привет");
}

TEST(MobileApi, AnswersPhonReadyAndCandidates) {
  Builds builds;
  const mobile::indexStore store = mobile::makeIndexStore(builds.builder(), 2, 1ms);
  using nlohmann::json;
  EXPECT_EQ(mobile::mobileAPI(store, "namaskara", "kn", "mobile"),
            (json{{"phon", "ನಮಸ್ಕರ"}, {"ready", false}, {"cands", json::array({"ನಮಸ್ಕರ"})}}));
  builds.gate->release();
  // Each look-up waits only 2 ms (so the first answer above comes quickly); a loaded machine may
  // take longer to finish the build, so ask again until it is there.
  mobile::indexPtr built;
  for (int i = 0; i < 5000 && !built; ++i) built = mobile::mobileIndexNow(store, "kn");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(mobile::mobileAPI(store, "namaskara", "kn", "mobile"),
            (json{{"phon", "ನಮಸ್ಕರ"}, {"ready", true}, {"cands", json::array({"ನಮಸ್ಕಾರ", "ನಮಸ್ಕರ"})}}));
  EXPECT_EQ(mobile::mobileAPI(store, "", "kn", "mobile"),
            (json{{"phon", ""}, {"ready", true}, {"cands", json::array({""})}}));
  const json kannada = mobile::mobileAPI(store, "kannada", "kn", "mobile");
  EXPECT_EQ(kannada["cands"].front(), "ಕನ್ನಡ");
  EXPECT_EQ(kannada["cands"].back(), kannada["phon"]);
  const json ru = mobile::mobileAPI(store, "da", "ru", "mobile");
  EXPECT_EQ(ru["ready"], false);
  EXPECT_EQ(ru["cands"], json::array({ru["phon"]}));
  EXPECT_EQ(builds.count->load(), 1);
}

}  // namespace
