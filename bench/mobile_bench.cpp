// Mobile typing with the real dictionaries: index build time, the memory of all eleven indexes,
// ranking time per typed word, and the top-1 / top-8 accuracy on the project's fixture
// (tests/data/mobile/<code>.tsv), on the development one (tests/data/mobile-dev/<code>.tsv: the
// held-out kind of typing of other words, for tuning) and on the held-out one
// (tests/data/mobile-heldout/<code>.tsv, never tuned on), which is also replayed a second time
// with what the first pass taught (every pair's word kept for its keys), to show what learning
// brings.
//
// The dictionaries are the embedded ones. QOLU_MOBILE_DATA may name a folder with
// dict/<code>.txt.z, freq/<code>.txt.z and common/<code>.txt to measure other data instead.
// QOLU_MOBILE_MISSES=1 lists every fixture word of the project's fixture whose top-1 was wrong,
// on standard error, QOLU_MOBILE_MISSES=dev those of the development fixture. The held-out
// fixture's misses are never listed: it is measured, not looked into.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "assets/assets.h"
#include "engines/engines.h"
#include "mobile/learn.h"
#include "mobile/mobile.h"

namespace {

const char* const kLangs[] = {"kn", "te", "ta", "ml", "hi", "mr", "ne", "bn", "gu", "pa", "or"};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

const char* dataDir() { return std::getenv("QOLU_MOBILE_DATA"); }

// The stored (compressed) word list, as the program carries it.
std::string storedDict(const std::string& lang) {
  if (const char* dir = dataDir()) return readFile(std::string(dir) + "/dict/" + lang + ".txt.z");
  return std::string(assets::find("dict/" + lang + ".txt.z"));
}

std::string storedCounts(const std::string& lang) {
  if (const char* dir = dataDir()) return readFile(std::string(dir) + "/freq/" + lang + ".txt.z");
  return std::string(assets::find("freq/" + lang + ".txt.z"));
}

std::string commonText(const std::string& lang) {
  if (const char* dir = dataDir()) return readFile(std::string(dir) + "/common/" + lang + ".txt");
  return std::string(mobile::commonWords(lang));
}

// What the background build does: read the list, then index it.
mobile::mobileIndex buildFromData(const std::string& lang) {
  return mobile::buildMobileIndex(mobile::inflateOrPlain(storedDict(lang)), lang, commonText(lang),
                                  mobile::inflateOrPlain(storedCounts(lang)));
}

const mobile::mobileIndex& indexOf(const std::string& lang) {
  static std::map<std::string, mobile::mobileIndex> built;
  auto it = built.find(lang);
  if (it == built.end()) it = built.emplace(lang, buildFromData(lang)).first;
  return it->second;
}

struct typedWord {
  std::string keys, want;
};

std::vector<typedWord> fixture(const std::string& lang, const std::string& folder = "mobile") {
  std::vector<typedWord> out;
  std::istringstream in(readFile(QOLU_WORDS_DIR "/../" + folder + "/" + lang + ".tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

bool setUp(benchmark::State& state, const std::string& lang) {
  static const bool engine = engines::initLayouts().empty();
  if (!engine) {
    state.SkipWithError("engines did not start");
    return false;
  }
  if (storedDict(lang).empty()) {
    state.SkipWithError(("no dictionary for " + lang + " in this build").c_str());
    return false;
  }
  return true;
}

void BM_MobileBuildIndex(benchmark::State& state, std::string lang) {
  if (!setUp(state, lang)) return;
  std::size_t words = 0, looseKeys = 0, skelKeys = 0;
  for (auto _ : state) {
    mobile::mobileIndex idx = buildFromData(lang);
    words = idx.words.size();
    looseKeys = idx.loose.size();
    skelKeys = idx.skel.size() + idx.skelNoY.size();
    benchmark::DoNotOptimize(idx);
  }
  state.counters["words"] = double(words);
  state.counters["loose_keys"] = double(looseKeys);
  state.counters["skel_keys"] = double(skelKeys);
}

double residentMB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::size_t heapBytes(const mobile::mobileIndex& idx) {
  auto map = [](const mobile::bucketMap& m) {
    return m.keys.capacity() +
           4 * (m.keyEnd.capacity() + m.first.capacity() + m.nums.capacity() + m.slots.capacity());
  };
  return idx.words.text.capacity() + 4 * idx.words.ends.capacity() + map(idx.loose) + map(idx.skel) +
         map(idx.skelNoY);
}

// Builds all eleven the way the program does (one background build each, through a fresh table)
// in a child process, so that nothing this benchmark run allocated before counts.
void BM_MobileAllIndexesMemory(benchmark::State& state) {
  for (const char* lang : kLangs)
    if (!setUp(state, lang)) return;
  double result[3] = {0, 0, 0};  // resident growth, heap bytes of the indexes, words
  for (auto _ : state) {
    int fd[2];
    if (pipe(fd) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fd[0]);
      const double before = residentMB();
      const mobile::indexStore store = mobile::makeIndexStore(
          [](std::string_view, std::string_view lang) { return buildFromData(std::string(lang)); });
      for (const char* lang : kLangs) mobile::mobileIndexFor(store, lang);
      std::vector<mobile::indexPtr> all;
      double heap = 0, words = 0;
      for (const char* lang : kLangs) {
        mobile::indexPtr idx;
        while (!(idx = mobile::mobileIndexNow(store, lang))) {}
        heap += double(heapBytes(*idx)) / (1024.0 * 1024.0);
        words += double(idx->words.size());
        all.push_back(std::move(idx));
      }
      const double out[3] = {residentMB() - before, heap, words};
      const bool ok = write(fd[1], out, sizeof out) == ssize_t(sizeof out);
      _exit(ok ? 0 : 1);
    }
    close(fd[1]);
    const bool ok = read(fd[0], result, sizeof result) == ssize_t(sizeof result);
    close(fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the measuring process failed");
      return;
    }
  }
  state.counters["rss_MB"] = result[0];
  state.counters["index_heap_MB"] = result[1];
  state.counters["words"] = result[2];
  std::fprintf(stderr,
               "mobile indexes: all eleven add %.1f MB resident (%.1f MB of index data, %.0f words)\n",
               result[0], result[1], result[2]);
}

// Time per typed word over the fixture's keys; also the median and 90th percentile of the per-word
// averages, since a few long words should not hide in a mean.
void BM_MobileCandidates(benchmark::State& state, std::string lang) {
  if (!setUp(state, lang)) return;
  const mobile::mobileIndex& idx = indexOf(lang);
  std::vector<std::pair<std::string, std::string>> typed;  // keys, phon
  for (const typedWord& p : fixture(lang))
    typed.emplace_back(p.keys, mobile::mobilePhon(text::fromUtf8(p.keys), lang, "mobile"));
  if (typed.empty()) {
    state.SkipWithError("no fixture words");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [keys, phon] = typed[i++ % typed.size()];
    benchmark::DoNotOptimize(mobile::mobileCandidates(&idx, keys, phon, 8));
  }
  std::vector<double> perWord;
  for (const auto& [keys, phon] : typed) {
    constexpr int kRuns = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRuns; ++r) benchmark::DoNotOptimize(mobile::mobileCandidates(&idx, keys, phon, 8));
    perWord.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kRuns);
  }
  std::sort(perWord.begin(), perWord.end());
  state.counters["median_us"] = perWord[perWord.size() / 2];
  state.counters["p90_us"] = perWord[perWord.size() * 9 / 10];
  state.counters["max_us"] = perWord.back();
}

// The three fixtures, by folder under tests/data.
enum class fixtureKind { own, dev, heldout };
const char* folderOf(fixtureKind k) {
  return k == fixtureKind::own ? "mobile" : k == fixtureKind::dev ? "mobile-dev" : "mobile-heldout";
}
const char* nameOf(fixtureKind k) {
  return k == fixtureKind::own ? "own" : k == fixtureKind::dev ? "dev" : "heldout";
}
constexpr fixtureKind kKinds[] = {fixtureKind::own, fixtureKind::dev, fixtureKind::heldout};

struct accuracy {
  int pairs = 0, top1 = 0, top8 = 0, absent = 0;
  int learntTop1 = 0;  // the held-out fixture's second pass
};

// One pass over the pairs; with learn, the word of each pair is kept for its keys afterwards.
accuracy replay(const std::string& lang, const std::vector<typedWord>& pairs,
                const mobile::learntLang* learnt, mobile::learntLang* learn, bool listMisses) {
  const mobile::mobileIndex& idx = indexOf(lang);
  accuracy a;
  a.pairs = int(pairs.size());
  for (const typedWord& p : pairs) {
    const std::string phon = mobile::mobilePhon(text::fromUtf8(p.keys), lang, "mobile");
    const std::vector<std::string> c = mobile::mobileCandidates(&idx, p.keys, phon, 8, learnt);
    const bool first = !c.empty() && c[0] == p.want;
    a.top1 += first;
    a.top8 += std::find(c.begin(), c.end(), p.want) != c.end();
    bool known = false;
    for (std::size_t n = 0; n < idx.words.size() && !known; ++n) known = idx.words[n] == p.want;
    a.absent += !known;
    if (listMisses && !first) {
      std::string all;
      for (const std::string& w : c) all += (all.empty() ? "" : " ") + w;
      std::fprintf(stderr, "%s\t%s\twant %s (%s%s, loose %s)\tgot %s\n", lang.c_str(), p.keys.c_str(),
                   p.want.c_str(), known ? "indexed" : "NOT IN INDEX",
                   idx.common.count(p.want) ? ", common" : "",
                   mobile::looseOfWordIn(p.want, idx.north).c_str(), all.c_str());
    }
    if (learn) {
      auto& kept = learn->byKeys[mobile::looseOfKeys(p.keys)];
      auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == p.want; });
      if (it == kept.end())
        kept.emplace_back(p.want, 1);
      else
        ++it->second;
      ++learn->kept[p.want];
    }
  }
  return a;
}

// Measured once per fixture and language, for the per-language runs and the tables.
const accuracy& accuracyOf(const std::string& lang, fixtureKind kind) {
  static std::map<std::pair<std::string, fixtureKind>, accuracy> done;
  const auto key = std::make_pair(lang, kind);
  if (auto it = done.find(key); it != done.end()) return it->second;
  const char* misses = std::getenv("QOLU_MOBILE_MISSES");
  const std::string asked = misses ? misses : "";
  const bool list = kind == fixtureKind::dev   ? asked == "dev"
                    : kind == fixtureKind::own ? !asked.empty() && asked != "dev"
                                               : false;
  accuracy a;
  if (kind == fixtureKind::own) {
    a = replay(lang, fixture(lang), nullptr, nullptr, list);
  } else {
    const std::vector<typedWord> pairs = fixture(lang, folderOf(kind));
    mobile::learntLang learnt;
    a = replay(lang, pairs, nullptr, &learnt, list);
    a.learntTop1 = replay(lang, pairs, &learnt, nullptr, false).top1;
  }
  return done.emplace(key, a).first->second;
}

void BM_MobileAccuracy(benchmark::State& state, std::string lang, fixtureKind kind) {
  if (!setUp(state, lang)) return;
  accuracy a;
  for (auto _ : state) a = accuracyOf(lang, kind);
  const double n = a.pairs ? double(a.pairs) : 1.0;
  state.counters["pairs"] = a.pairs;
  state.counters["top1_pct"] = 100.0 * a.top1 / n;
  state.counters["top8_pct"] = 100.0 * a.top8 / n;
  state.counters["want_absent"] = a.absent;
  if (kind != fixtureKind::own) state.counters["learnt_top1_pct"] = 100.0 * a.learntTop1 / n;
}

// The three fixtures' tables, per language and over all pairs, on standard error.
void BM_MobileAccuracyTables(benchmark::State& state) {
  for (const char* lang : kLangs)
    if (!setUp(state, lang)) return;
  for (auto _ : state) {}
  for (const fixtureKind kind : kKinds) {
    std::string head = "| |", pairs = "| pairs |", top1 = "| top-1 % |", top8 = "| top-8 % |",
                learnt = "| top-1 % after learning |";
    accuracy all;
    auto pct = [](int k, int n) {
      char b[16];
      std::snprintf(b, sizeof b, " %.1f |", n ? 100.0 * k / n : 0.0);
      return std::string(b);
    };
    auto row = [&](const std::string& name, const accuracy& a) {
      head += " " + name + " |";
      pairs += " " + std::to_string(a.pairs) + " |";
      top1 += pct(a.top1, a.pairs);
      top8 += pct(a.top8, a.pairs);
      learnt += pct(a.learntTop1, a.pairs);
    };
    for (const char* lang : kLangs) {
      const accuracy& a = accuracyOf(lang, kind);
      row(lang, a);
      all.pairs += a.pairs, all.top1 += a.top1, all.top8 += a.top8, all.learntTop1 += a.learntTop1;
    }
    row("all", all);
    std::fprintf(stderr, "mobile accuracy, %s fixture:\n%s\n%s\n%s\n%s\n",
                 kind == fixtureKind::heldout ? "held-out" : nameOf(kind), head.c_str(), pairs.c_str(),
                 top1.c_str(), top8.c_str());
    if (kind != fixtureKind::own) std::fprintf(stderr, "%s\n", learnt.c_str());
  }
}

const int registered = [] {
  for (const char* lang : kLangs)
    benchmark::RegisterBenchmark((std::string("BM_MobileBuildIndex/") + lang).c_str(), BM_MobileBuildIndex,
                                 lang)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MobileAllIndexesMemory", BM_MobileAllIndexesMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (const char* lang : kLangs)
    benchmark::RegisterBenchmark((std::string("BM_MobileCandidates/") + lang).c_str(), BM_MobileCandidates,
                                 lang)
        ->Unit(benchmark::kMicrosecond);
  for (const fixtureKind kind : kKinds)
    for (const char* lang : kLangs)
      benchmark::RegisterBenchmark((std::string("BM_MobileAccuracy/") + nameOf(kind) + "/" + lang).c_str(),
                                   BM_MobileAccuracy, lang, kind)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MobileAccuracyTables", BM_MobileAccuracyTables)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
