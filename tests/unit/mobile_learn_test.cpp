// The learnt words of mobile typing: their place in the ranking, the store that counts them, its
// bounds and its file (atomic writes, a damaged file kept aside, forgetting).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mobile/api.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An in-memory disk whose writes or renames fail on demand; a failed write leaves half of the
// bytes behind, as a full disk would.
struct memFiles : disk::Files {
  enum class failing { none, write, replace };
  std::map<fs::path, std::string> disk;
  failing fail = failing::none;
  std::mutex lock;

  bool read(const fs::path& p, std::string& out) override {
    std::lock_guard<std::mutex> l(lock);
    auto it = disk.find(p);
    if (it == disk.end()) return false;
    out = it->second;
    return true;
  }
  bool writeDurably(const fs::path& p, std::string_view bytes) override {
    std::lock_guard<std::mutex> l(lock);
    disk[p] = std::string(fail == failing::write ? bytes.substr(0, bytes.size() / 2) : bytes);
    return fail != failing::write;
  }
  bool replace(const fs::path& from, const fs::path& to) override {
    std::lock_guard<std::mutex> l(lock);
    auto it = disk.find(from);
    if (fail == failing::replace || it == disk.end()) return false;
    disk[to] = std::move(it->second);
    disk.erase(it);
    return true;
  }
  void remove(const fs::path& p) override {
    std::lock_guard<std::mutex> l(lock);
    disk.erase(p);
  }
  std::optional<std::uintmax_t> size(const fs::path& p) override {
    std::lock_guard<std::mutex> l(lock);
    auto it = disk.find(p);
    return it == disk.end() ? std::nullopt : std::optional<std::uintmax_t>(it->second.size());
  }
  disk::created createNew(const fs::path& p, std::string_view bytes, std::string&) override {
    std::lock_guard<std::mutex> l(lock);
    return disk.emplace(p, bytes).second ? disk::created::kWritten : disk::created::kTaken;
  }
  disk::created moveNew(const fs::path& from, const fs::path& to) override {
    std::lock_guard<std::mutex> l(lock);
    auto it = disk.find(from);
    if (it == disk.end()) return disk::created::kFailed;
    if (!disk.emplace(to, it->second).second) return disk::created::kTaken;
    disk.erase(from);
    return disk::created::kWritten;
  }
  std::vector<fs::path> names() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<fs::path> out;
    for (const auto& [p, bytes] : disk) out.push_back(p);
    return out;
  }
  std::string at(const fs::path& p) {
    std::lock_guard<std::mutex> l(lock);
    auto it = disk.find(p);
    return it == disk.end() ? "<none>" : it->second;
  }
};

const fs::path kFile = fs::path("data") / "learnt-words.tsv";
// 2026-12-19 20:30:00 UTC: day 20806.
constexpr std::time_t kNow = 1797712200;
constexpr int kToday = 20806;
constexpr const char* kHeader = "qolu-learnt-words\t1\n";

struct fixture {
  memFiles files;
  std::time_t now = kNow;

  mobile::learntOptions options() {
    mobile::learntOptions o;
    o.file = kFile;
    o.files = &files;
    o.now = [this] { return now; };
    o.background = false;
    return o;
  }
};

// Two Kannada words that the same loose keys find, neither of them common.
const mobile::mobileIndex& smallIndex() {
  static const mobile::mobileIndex idx = mobile::buildMobileIndex("ನಮಸ್ಕರ\nನಮಸ್ಕಾರ\nಕನ್ನಡ\n", "kn", "");
  return idx;
}

std::vector<std::string> ranked(std::string_view keys, const mobile::learntLang* learnt) {
  return mobile::mobileCandidates(&smallIndex(), keys, mobile::mobilePhon(u32(keys), "kn", "mobile"), 8,
                                  learnt);
}

TEST(MobileLearnt, AWordKeptOnceComesFirstForTheSameKeys) {
  fixture f;
  mobile::learntStore store(f.options());
  const std::vector<std::string> before = ranked("namaskara", store.learntFor("kn").get());
  ASSERT_GE(before.size(), 2u);
  const std::string second = before[1];

  ASSERT_TRUE(store.learn("kn", "namaskara", second));
  store.settle();
  std::vector<std::string> after = ranked("namaskara", store.learntFor("kn").get());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), second);
  EXPECT_EQ(after.size(), before.size()) << "the kept word is not listed twice";
  // Typed with other letters that have the same loose form, as a phone user does.
  EXPECT_EQ(ranked("NAMASKARAA", store.learntFor("kn").get()).front(), second);
  // Only that language learnt it.
  EXPECT_TRUE(store.learntFor("te")->kept.empty());
  EXPECT_TRUE(store.learntFor("ru")->kept.empty());

  // A word the dictionary lacks, kept for these keys, is offered first; kept more, it leads
  // the word kept once.
  const std::string other = "ನಮಸ್ತೆ";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.learn("kn", u32("namaskara"), other));
  store.settle();
  after = ranked("namaskara", store.learntFor("kn").get());
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], other);
  EXPECT_EQ(after[1], second);
  // Through the API's answer too.
  const nlohmann::json answer = mobile::mobileAPI(
      mobile::makeIndexStore([](std::string_view, std::string_view) { return smallIndex(); }), "namaskara",
      "kn", "mobile", &store);
  EXPECT_EQ(answer["cands"][0], other);
}

TEST(MobileLearnt, CountsRaiseAWordForOtherKeys) {
  fixture f;
  mobile::learntStore store(f.options());
  const std::vector<std::string> before = ranked("namaskara", nullptr);
  ASSERT_GE(before.size(), 2u);
  // Kept often for keys whose loose form differs, it gains over its near-equal for these keys.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(store.learn("kn", "nmskr", before[1]));
  store.settle();
  const mobile::learntPtr learnt = store.learntFor("kn");
  ASSERT_EQ(learnt->byKeys.count(mobile::looseOfKeys("namaskara")), 0u);
  EXPECT_EQ(learnt->kept.at(before[1]), 8u);
  EXPECT_EQ(ranked("namaskara", learnt.get()).front(), before[1]);
  // A word far from the keys gains too little to come first.
  EXPECT_NE(ranked("kannada", learnt.get()).front(), before[1]);
}

TEST(MobileLearnt, RefusesWhatCannotBeAWord) {
  struct refusal {
    const char* lang;
    std::string keys;
    std::string word;
  } cases[] = {
      {"ru", "privet", "привет"},                        // not a language of mobile typing
      {"", "namaskara", "ನಮಸ್ಕಾರ"},                       //
      {"kn", "", "ನಮಸ್ಕಾರ"},                              // no keys
      {"kn", "namaskara", ""},                           // no word
      {"kn", std::string(65, 'a'), "ನಮಸ್ಕಾರ"},            // keys too long
      {"kn", "namaskara", std::string(126, 'x') + "ಕ"},  // the word too long (129 bytes)
      {"kn", "namaskara", "\xE0\xB2"},                   // a cut sequence
      {"kn", "nama\xFF", "ನಮಸ್ಕಾರ"},                      // not UTF-8
      {"kn", "namaskara", "ನಮ\tಸ್ಕಾರ"},                   // a tab would break the file's line
      {"kn", "namaskara", "ನಮ\nಸ್ಕಾರ"},                   //
      {"kn", "nama skara", "ನಮಸ್ಕಾರ"},                    // two words
      {"kn", "namaskara", "ನಮ ಸ್ಕಾರ"},                    //
  };
  fixture f;
  mobile::learntStore store(f.options());
  for (const refusal& c : cases) {
    EXPECT_FALSE(mobile::learnRefusal(c.lang, c.keys, c.word).empty()) << c.lang << " " << c.keys.size();
    EXPECT_FALSE(store.learn(c.lang, c.keys, c.word));
    EXPECT_EQ(mobile::learnAPI(store, c.keys, c.lang, c.word)["learnt"], false);
  }
  store.settle();
  EXPECT_EQ(store.pairs(), 0u);
  // The longest of each is taken.
  EXPECT_TRUE(store.learn("kn", std::string(64, 'k'), std::string(125, 'x') + "ಕ"));
  EXPECT_EQ(mobile::learnAPI(store, "namaskara", "kn", "ನಮಸ್ಕಾರ"), (nlohmann::json{{"learnt", true}}));
  EXPECT_EQ(store.pairs(), 2u);
}

TEST(MobileLearnt, TheQueueIsBoundedAndNeverWaits) {
  fixture f;
  mobile::learntStore store(f.options());  // no thread: nothing drains the queue until settle
  int taken = 0;
  while (taken < 1000 && store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ")) ++taken;
  EXPECT_EQ(taken, 256);
  store.settle();
  EXPECT_EQ(store.learntFor("kn")->kept.at("ನಮಸ್ಕಾರ"), 256u);
  EXPECT_TRUE(store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ"));
}

TEST(MobileLearntFile, WritesCountsAndDaysAndReadsThemBack) {
  fixture f;
  {
    mobile::learntStore store(f.options());
    EXPECT_EQ(store.lastError(), "");
    EXPECT_TRUE(store.save()) << "nothing to write";
    EXPECT_EQ(f.files.at(kFile), "<none>");
    store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ");
    store.learn("kn", "NAMASKAARA", "ನಮಸ್ಕಾರ");
    store.learn("hi", "namaste", "नमस्ते");
    store.settle();
    f.now += 3 * 86400;
    store.learn("hi", "namaste", "नमस्ते");
    store.settle();
    ASSERT_TRUE(store.save());
  }
  // The keys as typed, in lower case: two typings of one word are two pairs.
  EXPECT_EQ(f.files.at(kFile), std::string(kHeader) + "kn\tnamaskaara\tನಮಸ್ಕಾರ\t1\t" + std::to_string(kToday) +
                                   "\nkn\tnamaskara\tನಮಸ್ಕಾರ\t1\t" + std::to_string(kToday) +
                                   "\nhi\tnamaste\tनमस्ते\t2\t" + std::to_string(kToday + 3) + "\n");
  EXPECT_EQ(f.files.names(), std::vector<fs::path>{kFile}) << "no temporary file is left";

  mobile::learntStore again(f.options());
  EXPECT_EQ(again.lastError(), "");
  EXPECT_EQ(again.pairs(), 3u);
  // Both typings meet under their loose form.
  const mobile::learntPtr kn = again.learntFor("kn");
  ASSERT_EQ(kn->byKeys.count(mobile::looseOfKeys("namaskara")), 1u);
  EXPECT_EQ(kn->byKeys.at(mobile::looseOfKeys("namaskara")),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"ನಮಸ್ಕಾರ", 2}}));
  EXPECT_EQ(ranked("namaskara", kn.get()).front(), "ನಮಸ್ಕಾರ");
  EXPECT_EQ(again.learntFor("hi")->kept.at("नमस्ते"), 2u);
}

TEST(MobileLearntFile, TheBoundForgetsTheOldestThenTheRarest) {
  fixture f;
  mobile::learntOptions o = f.options();
  o.maxPairs = 4;
  mobile::learntStore store(o);
  auto learn = [&](int day, const char* keys, int times) {
    f.now = kNow + day * 86400;
    for (int i = 0; i < times; ++i) store.learn("kn", keys, "ಕ");
    store.settle();
  };
  learn(0, "ka", 5);  // the oldest, though the most used
  learn(1, "kb", 1);  // next day: the rarest of its day
  learn(1, "kc", 3);
  learn(2, "kd", 1);
  EXPECT_EQ(store.pairs(), 4u);
  learn(3, "ke", 1);  // one over: the oldest goes
  learn(3, "kf", 1);  // then the rarest of the oldest day left
  const mobile::learntPtr left = store.learntFor("kn");
  std::vector<std::string> keys;
  for (const auto& [k, words] : left->byKeys) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> want;
  for (const char* k : {"kc", "kd", "ke", "kf"}) want.push_back(mobile::looseOfKeys(k));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  EXPECT_EQ(left->kept.at("ಕ"), 3u + 1 + 1 + 1) << "the counts of the forgotten pairs went with them";

  // The file's size bounds it too, and a file over the bounds is cut when read.
  ASSERT_TRUE(store.save());
  mobile::learntOptions small = f.options();
  small.maxBytes =
      std::string(kHeader).size() + 2 * f.files.at(kFile).substr(std::string(kHeader).size()).find('\n');
  small.maxBytes += 2;  // room for two lines of this length
  mobile::learntStore cut(small);
  EXPECT_EQ(cut.pairs(), 2u);
  EXPECT_EQ(cut.learntFor("kn")->byKeys.count(mobile::looseOfKeys("kf")), 1u);
  ASSERT_TRUE(cut.save());
  EXPECT_LE(f.files.at(kFile).size(), small.maxBytes);
}

TEST(MobileLearntFile, AWriteThatFailsKeepsTheOldFileAndSaysSo) {
  for (const memFiles::failing failing : {memFiles::failing::write, memFiles::failing::replace}) {
    fixture f;
    std::vector<std::string> told;
    mobile::learntOptions o = f.options();
    o.onError = [&](std::string_view e) { told.emplace_back(e); };
    mobile::learntStore store(std::move(o));
    store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ");
    store.settle();
    ASSERT_TRUE(store.save());
    const std::string old = f.files.at(kFile);

    f.files.fail = failing;
    store.learn("kn", "kannada", "ಕನ್ನಡ");
    store.settle();
    EXPECT_FALSE(store.save());
    EXPECT_EQ(store.lastError(), mobile::kLearntNotSaved);
    EXPECT_FALSE(store.save());  // the user hears of it once, not at every try
    EXPECT_EQ(told, std::vector<std::string>{std::string(mobile::kLearntNotSaved)});
    EXPECT_EQ(f.files.at(kFile), old);
    EXPECT_EQ(f.files.names(), std::vector<fs::path>{kFile});
    // Still learnt for this run, and written once the disk takes it.
    EXPECT_EQ(ranked("kannada", store.learntFor("kn").get()).front(), "ಕನ್ನಡ");
    f.files.fail = memFiles::failing::none;
    EXPECT_TRUE(store.save());
    EXPECT_EQ(store.lastError(), "");
    EXPECT_NE(f.files.at(kFile).find("ಕನ್ನಡ"), std::string::npos);
  }
}

TEST(MobileLearntFile, ADamagedFileIsKeptAsideAndLearningStartsAfresh) {
  const std::string line = "kn\tnmskr\tನಮಸ್ಕಾರ\t2\t20806\n";
  const std::string damaged[] = {
      "",                                                     // empty
      "kn\tnmskr\tನಮಸ್ಕಾರ\t2\t20806\n",                        // no header
      "qolu-learnt-words\t2\n" + line,                        // a later format
      std::string(kHeader) + "kn\tnmskr\tನಮಸ್ಕಾರ\t2\n",        // a field short
      std::string(kHeader) + "kn\tnmskr\tನಮಸ್ಕಾರ\t2\t1\t1\n",  // a field over
      std::string(kHeader) + "ru\tnmskr\tನಮಸ್ಕಾರ\t2\t20806\n",
      std::string(kHeader) + "kn\tnmskr\tನಮಸ್ಕಾರ\t0\t20806\n",
      std::string(kHeader) + "kn\tnmskr\tನಮಸ್ಕಾರ\ttwo\t20806\n",
      std::string(kHeader) + "kn\tnmskr\tನಮಸ್ಕಾರ\t99999999999\t20806\n",
      std::string(kHeader) + "kn\tnmskr\t\xE0\xB2\t2\t20806\n",
      std::string(kHeader) + line + "\n" + line,  // an empty line
  };
  for (const std::string& bytes : damaged) {
    fixture f;
    f.files.disk[kFile] = bytes;
    f.files.disk[fs::path("data") / "learnt-words.tsv.bad-20261219-203000"] = "an earlier one";
    mobile::learntStore store(f.options());
    const std::string kept = "learnt-words.tsv.bad-20261219-203000-2";
    EXPECT_EQ(store.lastError(), mobile::learntUnreadableText(kept)) << cps(bytes);
    EXPECT_EQ(store.lastError(),
              "The file of the words you typed could not be read, so learning starts afresh. "
              "The old file is kept as " +
                  kept + ".");
    EXPECT_EQ(f.files.at(fs::path("data") / kept), bytes);
    EXPECT_EQ(f.files.at(kFile), "<none>");
    EXPECT_EQ(store.pairs(), 0u);
    EXPECT_TRUE(store.learntFor("kn")->kept.empty());

    store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ");
    store.settle();
    EXPECT_TRUE(store.save());
    EXPECT_EQ(store.lastError(), "");
    EXPECT_EQ(f.files.at(kFile).rfind(kHeader, 0), 0u);
  }
  // Read only (as qolu-cli reads it), the file stays where it is.
  fixture f;
  f.files.disk[kFile] = "damaged";
  mobile::learntOptions o = f.options();
  o.readOnly = true;
  mobile::learntStore store(o);
  EXPECT_EQ(store.lastError(), mobile::learntUnreadableText(""));
  EXPECT_EQ(f.files.names(), std::vector<fs::path>{kFile});
}

TEST(MobileLearntFile, ForgettingEmptiesTheStoreAndTheFile) {
  fixture f;
  mobile::learntStore store(f.options());
  store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ");
  store.learn("hi", "namaste", "नमस्ते");
  store.settle();
  ASSERT_TRUE(store.save());
  store.learn("kn", "kannada", "ಕನ್ನಡ");  // queued, not yet applied: forgotten as well

  EXPECT_EQ(mobile::forgetAPI(store), (nlohmann::json{{"forgotten", true}}));
  store.settle();
  EXPECT_EQ(store.pairs(), 0u);
  EXPECT_TRUE(store.learntFor("kn")->kept.empty());
  EXPECT_TRUE(store.learntFor("hi")->byKeys.empty());
  EXPECT_EQ(f.files.at(kFile), kHeader);
  EXPECT_TRUE(store.save());
  EXPECT_EQ(f.files.at(kFile), kHeader);

  // A file that cannot be emptied: said as a failure, and the old file is whole.
  store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ");
  store.settle();
  ASSERT_TRUE(store.save());
  const std::string old = f.files.at(kFile);
  f.files.fail = memFiles::failing::replace;
  EXPECT_EQ(mobile::forgetAPI(store),
            (nlohmann::json{{"forgotten", false}, {"error", std::string(mobile::kLearntNotForgotten)}}));
  EXPECT_EQ(f.files.at(kFile), old);
  EXPECT_TRUE(store.learntFor("kn")->kept.empty()) << "forgotten for this run all the same";
  f.files.fail = memFiles::failing::none;
  EXPECT_TRUE(store.save()) << "the empty store is written at the next chance";
  EXPECT_EQ(f.files.at(kFile), kHeader);
}

TEST(MobileLearntFile, TheThreadPublishesAndWritesAfterTheLastChange) {
  fixture f;
  mobile::learntOptions o = f.options();
  o.background = true;
  o.delay = 50ms;
  {
    mobile::learntStore store(o);
    ASSERT_TRUE(store.learn("kn", "namaskara", "ನಮಸ್ಕಾರ"));
    bool published = false, written = false;
    for (int i = 0; i < 2000 && !(published && written); ++i) {
      std::this_thread::sleep_for(5ms);
      published = store.learntFor("kn")->kept.count("ನಮಸ್ಕಾರ") == 1;
      written = f.files.at(kFile).find("ನಮಸ್ಕಾರ") != std::string::npos;
    }
    EXPECT_TRUE(published);
    EXPECT_TRUE(written);
    o.delay = 1h;
  }
  // At the end, what was learnt and not yet written is written.
  {
    mobile::learntStore store(o);
    ASSERT_TRUE(store.learn("kn", "kannada", "ಕನ್ನಡ"));
  }
  EXPECT_NE(f.files.at(kFile).find("ಕನ್ನಡ"), std::string::npos);
  EXPECT_NE(f.files.at(kFile).find("ನಮಸ್ಕಾರ"), std::string::npos);
}

}  // namespace
