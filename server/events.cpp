#include "server/events.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "state/state.h"
#include "server/json.h"

namespace server {

bool pageSeen = false;

namespace {

// An event's text, shared by every stream it waits on: one copy however many pages are open.
using eventText = std::shared_ptr<const std::string>;

// One open stream's waiting events. broadcast fills it under stateLock; the stream's task
// empties it under the queue's own lock only, so a page never waits on stateLock.
struct listenerQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<eventText> entries;
  std::size_t bytes = 0;  // of the entries
};

std::set<std::shared_ptr<listenerQueue>> eventListeners;  // guarded by app::stateLock

std::atomic<long long> keepMillis{15000};

// How long a stream waits before it looks again whether its client is still there.
constexpr std::chrono::milliseconds kGoneCheck{250};

// Broadcasts one at a time, so that every page gets events in the same order.
std::mutex sendLock;

void send(std::string bytes) {
  const eventText e = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard sk(sendLock);
  // stateLock only for the list: the pages' tasks woken below must not hold up /api/hello.
  std::vector<std::shared_ptr<listenerQueue>> to;
  {
    std::lock_guard lk(app::stateLock);
    to.assign(eventListeners.begin(), eventListeners.end());
  }
  for (const auto& q : to) {
    {
      std::lock_guard qk(q->lock);
      if (q->entries.size() >= kListenerRoom) continue;
      if (!q->entries.empty() && q->bytes + e->size() > kListenerBytes) continue;
      q->entries.push_back(e);
      q->bytes += e->size();
    }
    q->arrived.notify_one();
  }
}

// One "data:" line. The sink copies what it is given into a chunk of its own, so a long event
// goes in slices: a stream stuck on a page that stopped reading holds one slice, not a copy.
bool writeEvent(httplib::DataSink& sink, const std::string& e) {
  static const char head[] = "data: ";
  static const char tail[] = "\n\n";
  constexpr std::size_t slice = 16384;
  if (e.size() <= slice) {
    const std::string line = head + e + tail;
    return sink.write(line.data(), line.size());
  }
  if (!sink.write(head, sizeof head - 1)) return false;
  for (std::size_t at = 0; at < e.size(); at += slice)
    if (!sink.write(e.data() + at, std::min(slice, e.size() - at))) return false;
  return sink.write(tail, sizeof tail - 1);
}

struct streamState {
  std::shared_ptr<listenerQueue> queue;
  bool greeted = false;
  std::chrono::steady_clock::time_point nextKeep;
};

}  // namespace

std::size_t listenerCountLocked() { return eventListeners.size(); }

void broadcast(const nlohmann::json& value) { send(encodeJSON(value)); }
void broadcast(const nlohmann::ordered_json& value) { send(encodeJSON(value)); }

void linkBroadcast(typing::stateLinks& links) {
  links.broadcast = [](const nlohmann::ordered_json& event) { broadcast(event); };
}

void setKeepInterval(std::chrono::milliseconds every) { keepMillis = every.count(); }

void serveEvents(const httplib::Request&, httplib::Response& w) {
  w.headers.erase("Cache-Control");
  w.set_header("Cache-Control", "no-cache");
  auto st = std::make_shared<streamState>();
  st->queue = std::make_shared<listenerQueue>();
  {
    std::lock_guard lk(app::stateLock);
    eventListeners.insert(st->queue);
    pageSeen = true;
  }
  w.headers.erase("Content-Type");
  w.set_chunked_content_provider(
      "text/event-stream",
      [st](std::size_t, httplib::DataSink& sink) {
        using clock = std::chrono::steady_clock;
        const auto every = std::chrono::milliseconds(keepMillis.load());
        if (!st->greeted) {
          st->greeted = true;
          st->nextKeep = clock::now() + every;
          static const char hi[] = ": hi\n\n";
          return sink.write(hi, sizeof hi - 1);
        }
        // A closed connection reads as end of file; a full one (a page that stopped reading)
        // only blocks this task, never broadcast.
        if (!sink.is_writable()) return false;
        std::deque<eventText> ready;
        {
          std::unique_lock qk(st->queue->lock);
          auto until = std::min(st->nextKeep, clock::now() + kGoneCheck);
          st->queue->arrived.wait_until(qk, until, [&] { return !st->queue->entries.empty(); });
          ready.swap(st->queue->entries);
          st->queue->bytes = 0;
        }
        for (const eventText& e : ready)
          if (!writeEvent(sink, *e)) return false;
        if (clock::now() >= st->nextKeep) {
          st->nextKeep = clock::now() + every;
          static const char keep[] = ": keep\n\n";
          return sink.write(keep, sizeof keep - 1);
        }
        return true;
      },
      // Runs when the answer goes, however it ended (also for a HEAD request that never streamed).
      [q = st->queue](bool) {
        std::lock_guard lk(app::stateLock);
        eventListeners.erase(q);
      });
}

}  // namespace server
