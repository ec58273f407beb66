// translateText: four translators at once, the first usable answer wins.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "translate/endpoints.h"
#include "translate/translate.h"

namespace translate {
namespace {

struct res {
  std::string out;
  std::string src;
};

// Room for every task's one answer, so a task that finishes after the winner never waits.
struct resultQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<res> items;

  void put(res r) {
    std::lock_guard<std::mutex> lock(m);
    items.push_back(std::move(r));
    cv.notify_one();
  }
  // False when nothing came by the deadline.
  bool take(std::chrono::steady_clock::time_point deadline, res& r) {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_until(lock, deadline, [&] { return !items.empty(); })) return false;
    r = std::move(items.front());
    items.pop_front();
    return true;
  }
};

}  // namespace

translators defaultTranslators() {
  return translators{translateGoogle,
                     translateGoogle2,
                     translateLingva,
                     translateMyMemory,
                     [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
                     std::chrono::milliseconds(currentEndpoints()->deadlineMs)};
}

result translateText(const std::string& text, const std::string& from, const std::string& to) {
  return translateText(defaultTranslators(), text, from, to);
}

result translateText(const translators& t, const std::string& text, const std::string& fromIn,
                     const std::string& to) {
  const std::string from = fromIn.empty() ? std::string("auto") : fromIn;
  const auto deadline = std::chrono::steady_clock::now() + t.deadline;
  auto queue = std::make_shared<resultQueue>();

  struct task {
    translatorFn fn;
    bool delayed;
    bool reportsOwnSource;  // the Google tasks pass on what the service detected
  };
  // clang-format off
  const task tasks[] = {
      {t.google, false, true},
      {t.google2, false, true},
      {t.lingva, false, false},
      {t.myMemory, true, false},
  };
  // clang-format on
  for (const task& k : tasks) {
    auto wait = t.wait;
    try {
      std::thread([queue, k, wait, text, from, to] {
        if (k.delayed && wait) wait(kMyMemoryDelay);
        res r;
        if (k.fn) {
          result got = k.fn(text, from, to);
          if (got.ok() && goodResult(got.text)) r = {got.text, k.reportsOwnSource ? got.source : from};
        }
        queue->put(std::move(r));
      }).detach();
    } catch (const std::system_error&) {
      queue->put(res{});  // no thread: this translator gives no answer
    }
  }
  for (int i = 0; i < 4; ++i) {
    res r;
    if (!queue->take(deadline, r)) break;  // the late ones finish in the background, unheard
    if (!r.out.empty()) return result{std::move(r.out), std::move(r.src), {}};
  }
  return result{{}, {}, kAllUnreachable};
}

}  // namespace translate
