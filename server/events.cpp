#include "server/events.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "state/state.h"
#include "server/json.h"

namespace server {

bool pageSeen = false;

namespace {

// One open stream's waiting events. broadcast fills it under stateLock; the stream's task
// empties it under the queue's own lock only, so a page never waits on stateLock.
struct listenerQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::string> entries;
};

std::set<std::shared_ptr<listenerQueue>> eventListeners;  // guarded by app::stateLock

std::atomic<long long> keepMillis{15000};

// How long a stream waits before it looks again whether its client is still there.
constexpr std::chrono::milliseconds goneCheck{250};

void send(std::string bytes) {
  std::lock_guard lk(app::stateLock);
  for (const auto& q : eventListeners) {
    std::lock_guard qk(q->lock);
    if (q->entries.size() >= listenerRoom) continue;
    q->entries.push_back(bytes);
    q->arrived.notify_one();
  }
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
        std::deque<std::string> ready;
        {
          std::unique_lock qk(st->queue->lock);
          auto until = std::min(st->nextKeep, clock::now() + goneCheck);
          st->queue->arrived.wait_until(qk, until, [&] { return !st->queue->entries.empty(); });
          ready.swap(st->queue->entries);
        }
        for (const std::string& e : ready) {
          std::string line = "data: " + e + "\n\n";
          if (!sink.write(line.data(), line.size())) return false;
        }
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
