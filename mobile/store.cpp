// Built indexes: one background build per dictionary, started by the first request. mobileLock
// is held only for look-ups and stores in these tables, never while a list is read or built.
//
// Builds run one after another on a single worker thread that ends when no build is waiting.
// A user switches languages one at a time, so this rarely delays anything, and it keeps the
// builds' scratch memory in one heap instead of one per thread: eleven builds at once on eleven
// threads leave tens of megabytes of freed scratch resident.
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "mobile/memory.h"
#include "mobile/mobile.h"

namespace mobile {

struct storeState {
  indexBuilder build;
  int tries;
  std::chrono::milliseconds pause;

  std::mutex mobileLock;
  std::map<std::string, indexPtr, std::less<>> mobileIndexes;  // finished, never changed
  std::set<std::string, std::less<>> mobileBuilding;           // started; never cleared
  std::deque<std::pair<std::string, std::string>> waiting;     // dictionary name, language
  bool working = false;                                        // a worker thread is draining

  indexPtr lookUp(std::string_view name) {
    std::lock_guard<std::mutex> lock(mobileLock);
    auto it = mobileIndexes.find(name);
    return it == mobileIndexes.end() ? nullptr : it->second;
  }
};

namespace {

bool isSouth(std::string_view lang) { return lang == "kn" || lang == "te" || lang == "ml" || lang == "ta"; }

indexPtr buildOne(storeState& s, const std::string& name, const std::string& lang) {
  try {
    return std::make_shared<const mobileIndex>(s.build(name, lang));
  } catch (...) {
    // A build that failed (memory) leaves an empty index rather than a language that stays
    // "not ready" for good.
    try {
      auto empty = std::make_shared<mobileIndex>();
      empty->north = !isSouth(lang);
      return empty;
    } catch (...) {
      return nullptr;
    }
  }
}

// The worker. It holds the state, so a table that its owner has dropped stays alive until the
// waiting builds have stored their results.
void drain(const std::shared_ptr<storeState>& s) {
  for (;;) {
    std::pair<std::string, std::string> job;
    {
      std::lock_guard<std::mutex> lock(s->mobileLock);
      if (s->waiting.empty()) {
        s->working = false;
        return;
      }
      job = std::move(s->waiting.front());
      s->waiting.pop_front();
    }
    indexPtr idx = buildOne(*s, job.first, job.second);
    releaseFreeMemory();
    if (!idx) continue;
    std::lock_guard<std::mutex> lock(s->mobileLock);
    s->mobileIndexes.emplace(std::move(job.first), std::move(idx));
  }
}

}  // namespace

indexStore makeIndexStore(indexBuilder build, int tries, std::chrono::milliseconds pause) {
  auto s = std::make_shared<storeState>();
  if (!build)
    build = [](std::string_view name, std::string_view lang) {
      return buildMobileIndex(readDict(name), lang);
    };
  s->build = std::move(build);
  s->tries = tries;
  s->pause = pause;
  return indexStore{std::move(s)};
}

const indexStore& mainStore() {
  static const indexStore store = makeIndexStore();
  return store;
}

indexPtr mobileIndexFor(const indexStore& store, std::string_view lang) {
  const std::string_view name = dictName(lang);
  if (name.empty()) return nullptr;
  const std::shared_ptr<storeState>& s = store.state;
  {
    std::lock_guard<std::mutex> lock(s->mobileLock);
    if (auto it = s->mobileIndexes.find(name); it != s->mobileIndexes.end()) return it->second;
    if (s->mobileBuilding.emplace(name).second) s->waiting.emplace_back(name, lang);
    // Also when this dictionary was queued before: a worker that could not be started then is
    // started now.
    if (s->working || s->waiting.empty()) return nullptr;
    s->working = true;
  }
  try {
    std::thread(drain, s).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(s->mobileLock);
    s->working = false;
  }
  return nullptr;
}

indexPtr mobileIndexFor(std::string_view lang) { return mobileIndexFor(mainStore(), lang); }

indexPtr mobileIndexNow(const indexStore& store, std::string_view lang) {
  if (indexPtr idx = mobileIndexFor(store, lang)) return idx;
  const std::string_view name = dictName(lang);
  if (name.empty()) return nullptr;
  for (int t = 0; t < store.state->tries; ++t) {
    std::this_thread::sleep_for(store.state->pause);
    if (indexPtr idx = store.state->lookUp(name)) return idx;
  }
  return nullptr;
}

indexPtr mobileIndexNow(std::string_view lang) { return mobileIndexNow(mainStore(), lang); }

}  // namespace mobile
