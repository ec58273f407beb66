// The event stream as pages read it: the greeting, one data line per event, the idle comment,
// many pages at once, a page that stops reading, and pages that go.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "state/state.h"
#include "event_stream.h"
#include "server/events.h"
#include "server/json.h"
#include "server/server.h"

namespace {

using namespace std::chrono_literals;

using testing_http::rawStream;

std::size_t openStreams() {
  std::lock_guard lk(app::stateLock);
  return server::listenerCountLocked();
}

// A state the server reaches on its own time (a page's task noticing its client went).
bool becomes(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

struct ServerEvents : testing::Test {
  std::unique_ptr<server::listening> srv;
  void SetUp() override {
    std::string error;
    srv = server::listening::start(server::localHandler(), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  void TearDown() override {
    srv.reset();
    server::setKeepInterval(15s);
  }
};

TEST_F(ServerEvents, GreetingThenOneDataLinePerEvent) {
  rawStream s(srv->port());
  ASSERT_TRUE(s.readUntil("\n\n"));
  EXPECT_EQ(s.text, ": hi\n\n");  // first, and alone: no state is sent on connect
  EXPECT_NE(s.headers.find("Content-Type: text/event-stream"), std::string::npos) << s.headers;
  EXPECT_NE(s.headers.find("Cache-Control: no-cache"), std::string::npos) << s.headers;
  {
    std::lock_guard lk(app::stateLock);
    EXPECT_TRUE(server::pageSeen);
  }
  // What the typing state sends, through the link start-up hands to it.
  typing::stateLinks links;
  server::linkBroadcast(links);
  ASSERT_TRUE(links.broadcast);
  links.broadcast(nlohmann::ordered_json{{"type", "keys"}, {"on", true}, {"note", "a<b"}});
  server::broadcast(nlohmann::json{{"type", "opts"}, {"autoOn", false}});
  ASSERT_TRUE(s.readUntil("\"opts\"}\n\n"));
  EXPECT_EQ(s.text,
            ": hi\n\n"
            "data: {\"type\":\"keys\",\"on\":true,\"note\":\"a\\u003cb\"}\n\n"
            "data: {\"autoOn\":false,\"type\":\"opts\"}\n\n");
}

TEST_F(ServerEvents, IdleStreamGetsKeepComments) {
  server::setKeepInterval(100ms);
  rawStream s(srv->port());
  ASSERT_TRUE(s.readUntil(": keep\n\n: keep\n\n"));
  EXPECT_EQ(s.text.rfind(": hi\n\n: keep\n\n", 0), 0u) << s.text;
}

TEST_F(ServerEvents, ForeignPageGetsNoStream) {
  rawStream s(srv->port(), "Origin: http://attacker.example\r\n");
  s.readUntil("never", 2s);  // reads the whole refusal
  EXPECT_EQ(s.headers.rfind("HTTP/1.1 403", 0), 0u) << s.headers;
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(openStreams(), 0u);
}

TEST_F(ServerEvents, ManyPagesAtOnceAndTheServerStillAnswers) {
  constexpr int pages = 72;
  std::vector<std::unique_ptr<rawStream>> streams;
  for (int i = 0; i < pages; ++i) {
    streams.push_back(std::make_unique<rawStream>(srv->port()));
    ASSERT_TRUE(streams.back()->readUntil(": hi\n\n")) << "stream " << i;
  }
  EXPECT_EQ(openStreams(), std::size_t(pages));
  // Ordinary requests, several at once, while every stream holds its task.
  std::vector<std::thread> askers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i)
    askers.emplace_back([&] {
      httplib::Client c = testing_http::tokenClient(srv->port());
      for (int k = 0; k < 5; ++k)
        if (auto r = c.Get("/nothing-here"); r && r->status == 404) ++answered;
    });
  for (auto& t : askers) t.join();
  EXPECT_EQ(answered, 40);

  server::broadcast(nlohmann::json{{"type", "deflang"}, {"lang", "kn"}});
  for (int i = 0; i < pages; ++i) EXPECT_TRUE(streams[i]->readUntil("\"lang\":\"kn\"")) << "stream " << i;

  // Pages that go are forgotten.
  for (int i = 0; i < pages / 2; ++i) streams[i]->hangUp();
  EXPECT_TRUE(becomes([&] { return openStreams() == std::size_t(pages - pages / 2); })) << openStreams();
  streams.clear();
  EXPECT_TRUE(becomes([] { return openStreams() == 0; })) << openStreams();
}

TEST_F(ServerEvents, PageThatStopsReadingLosesEventsAloneAndBlocksNobody) {
  // Events big enough that the stalled page's socket fills and its task stops taking events.
  constexpr int events = 100;
  const std::string filler(1 << 19, 'x');
  rawStream slow(srv->port(), "", 4096);
  rawStream fast(srv->port());
  ASSERT_TRUE(slow.readUntil(": hi\n\n"));
  ASSERT_TRUE(fast.readUntil(": hi\n\n"));

  for (int i = 0; i < events; ++i) {
    server::broadcast(nlohmann::json{{"n", i}, {"pad", filler}});  // returns although `slow` reads nothing
    ASSERT_TRUE(fast.readUntil("{\"n\":" + std::to_string(i) + ",")) << "event " << i;
    if (fast.text.size() > 64) fast.text.erase(0, fast.text.size() - 64);  // keep memory flat
  }

  // Now the stalled page reads again: it gets what was written or queued for it, in order, and
  // then new events again.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    slow.readUntil("\"end\"", 120s);
    done = true;
  });
  // The page's queue is full until it has caught up, so the closing mark is sent until it lands.
  for (int i = 0; i < 2000 && !done; ++i) {
    server::broadcast(nlohmann::json{{"end", true}});
    std::this_thread::sleep_for(50ms);
  }
  reader.join();
  ASSERT_NE(slow.text.find("\"end\""), std::string::npos);
  std::vector<int> got;
  for (std::size_t at = slow.text.find("data: {\"n\":"); at != std::string::npos;
       at = slow.text.find("data: {\"n\":", at + 1))
    got.push_back(std::stoi(slow.text.substr(at + 11, 4)));
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), std::size_t(events)) << "nothing was dropped: the page never stalled";
  // The queue held what its bounds let in, by count or, for events this long, by bytes.
  const std::size_t eventBytes = server::encodeJSON(nlohmann::json{{"n", 0}, {"pad", filler}}).size();
  EXPECT_GE(got.size(), std::min(server::kListenerRoom, server::kListenerBytes / eventBytes))
      << "the queued events were not delivered";
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "an event came twice";
  EXPECT_EQ(got.front(), 0);
}

}  // namespace
