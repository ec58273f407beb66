// The servers against clients that send too much, too deep or too slowly, over real HTTP on
// 127.0.0.1: bodies nested far deeper than any page sends, header floods, bodies over their
// route's cap, and heads and bodies that trickle in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_http.h"
#include "raw_socket.h"
#include "test_token.h"
#include "server/api.h"
#include "server/json.h"
#include "server/pairing.h"
#include "server/server.h"
#include "state/keys_state.h"
#include "state/settings.h"
#include "state/state.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Resident memory of this process, from /proc.
double residentMB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

using rawsock::closedByServer;
using rawsock::readToEnd;

// Arrays nested `depth` deep, the last one holding a string with the same brackets in it.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BodyDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string body;
    bool parsed;  // the text field came through
  } cases[] = {
      {R"({"text":"x","a":)" + nested(63) + "}", true},   // 64 with the object
      {R"({"text":"x","a":)" + nested(64) + "}", false},  // 65
      {R"({"text":"x","a":[{"b":[]},{"c":{}}]})", true},  // siblings do not add up
      {R"({"text":")" + std::string(100000, '[') + R"("})", true},
      {R"({"text":"\"[[[[","a":)" + nested(63) + "}", true},  // an escaped quote does not end the string
      {R"({"text":"\\","a":)" + nested(64) + "}", false},  // an escaped backslash does not escape the quote
      {"{\"text\":\"x\"}" + nested(100000), false},        // malformed anyway, and deep
  };
  for (const Case& c : cases) {
    const nlohmann::json b = server::decodeBody(c.body, 1 << 20);
    EXPECT_EQ(server::bodyString(b, "text").empty(), !c.parsed) << c.body.substr(0, 60);
  }
  EXPECT_TRUE(server::withinDepth(nested(64), 64));
  EXPECT_FALSE(server::withinDepth(nested(65), 64));
}

// The real API and the phone's server, with the platform links left empty.
class ServerLimits : public fake::localServices {
 protected:
  fs::path dir;
  std::unique_ptr<server::listening> srv;

  void SetUp() override {
    fake::localServices::SetUp();
    dir = fs::temp_directory_path() / ("qolu-limits-" + std::to_string(getpid()));
    fs::create_directories(dir);
    app::setSettingsPlace({nullptr, dir});
    {
      std::lock_guard lk(app::stateLock);
      app::state = app::sharedState{};
    }
    typing::connectState({});
    server::apiLinks l;
    l.home = dir;
    l.typeIntoTarget = [](const std::string&) { return true; };
    server::connectAPI(l);
    server::resetPairing();
    server::pairingPlace s;
    s.host = "127.0.0.1";
    s.port = 0;
    s.interfaces = [] { return std::vector<server::netInterface>{{"Wi-Fi", true, false, {"192.168.1.20"}}}; };
    server::setPairingPlace(s);
    server::router r = server::localHandler();
    server::addAPI(r);
    std::string error;
    srv = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  void TearDown() override {
    srv.reset();
    server::resetPairing();
    server::setPairingPlace({});
    server::connectAPI({});
    app::setSettingsPlace({});
    std::error_code ec;
    fs::remove_all(dir, ec);
    fake::localServices::TearDown();
  }

  httplib::Client client() {
    httplib::Client c = testing_http::tokenClient(srv->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  bool answers() {
    auto r = client().Get("/api/hello");
    return r && r->status == 200;
  }
  // The phone's server, paired, and the address part its requests carry after the path.
  std::pair<int, std::string> paired() {
    const nlohmann::json a = server::phonePair();
    const std::string url = a.value("url", "");
    const std::size_t colon = url.rfind(':'), slash = url.find('/', colon), query = url.find('?', slash);
    if (colon == std::string::npos || slash == std::string::npos || query == std::string::npos)
      return {0, ""};
    return {std::stoi(url.substr(colon + 1, slash - colon - 1)), url.substr(query)};
  }
};

TEST_F(ServerLimits, DeepJSONOnEveryRouteIsAnsweredAndTheServerGoesOn) {
  const std::string deep = nested(100000);  // 200 KB, as pages never send
  for (const char* path :
       {"/api/keys", "/api/opts", "/api/translate", "/api/legacykn", "/api/legacy", "/api/savetext",
        "/api/voice/text", "/api/voice/error", "/api/mobile", "/api/compile"}) {
    for (const std::string& body : {deep, R"({"text":)" + deep + "}"}) {
      auto r = client().Post(path, body, "application/json");
      ASSERT_TRUE(r) << path << ": no answer";
      EXPECT_LT(r->status, 500) << path;
    }
    ASSERT_TRUE(answers()) << "after " << path;
  }
  // A body over the depth limit is malformed, not an empty text to convert or a file to name.
  auto r =
      client().Post("/api/translate", R"({"to":"kn","text":"hello","x":)" + deep + "}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);

  auto [port, query] = paired();
  ASSERT_GT(port, 0);
  httplib::Client phone("127.0.0.1", port);
  auto t = phone.Post(("/api/phone/text" + query).c_str(), R"({"text":)" + deep + "}", "application/json");
  ASSERT_TRUE(t) << "the phone's server did not answer";
  EXPECT_LT(t->status, 500);
  EXPECT_TRUE(answers());
}

TEST_F(ServerLimits, OverCapBodiesAre413WithTheirMessage) {
  struct Case {
    const char* path;
    std::size_t cap;
    const char* message;
  } cases[] = {
      {"/api/savetext", server::kSaveBody, "The text is too large to save"},
      {"/api/legacy", server::kLegacyBody, "The text is too large to convert"},
      {"/api/legacykn", server::kLegacyBody, "The text is too large to convert"},
      {"/api/translate", server::kTranslateBody, "The text is too large to translate"},
      {"/api/voice/text", server::kVoiceBody, "The text is too large to type"},
      {"/api/keys", server::kSmallBody, "The request is too large"},
  };
  for (const Case& c : cases) {
    const std::string head = R"({"name":"big","to":"kn","text":")";
    for (std::size_t size : {c.cap, c.cap + 1}) {
      const std::string body = head + std::string(size - head.size() - 2, 'a') + "\"}";
      ASSERT_EQ(body.size(), size);
      auto r = client().Post(c.path, body, "application/json");
      ASSERT_TRUE(r) << c.path;
      if (size == c.cap) {
        EXPECT_NE(r->status, 413) << c.path << ": a body of exactly the cap is taken";
        continue;
      }
      EXPECT_EQ(r->status, 413) << c.path;
      const nlohmann::json j = nlohmann::json::parse(r->body, nullptr, false);
      EXPECT_EQ(j.value("error", ""), "too large") << c.path;
      EXPECT_EQ(j.value("message", ""), c.message) << c.path;
    }
  }
  // The over-cap text was never saved: only the one of exactly the cap is there.
  std::size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("big", 0) == 0) ++files;
  EXPECT_EQ(files, 1u);

  // A length far past any cap is answered at once, without the body being sent at all.
  int fd = rawsock::connectLocal(srv->port());
  ASSERT_GE(fd, 0);
  const std::string req = "POST /api/savetext HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->port()) +
                          "\r\n" + server::kTokenHeader + ": " + testing_http::kTestToken +
                          "\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n";
  send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  const std::string got = readToEnd(fd);
  close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 413", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.find("The text is too large to save"), std::string::npos);
  EXPECT_TRUE(answers());
}

TEST_F(ServerLimits, HeaderBlocksPastTheirBoundsAre431) {
  const std::string start = "GET /api/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv->port()) +
                            "\r\n" + server::kTokenHeader + ": " + testing_http::kTestToken + "\r\n";
  struct Case {
    int fields;
    std::size_t bytes;  // of each field's value
    const char* status;
  } cases[] = {
      {97, 10, "HTTP/1.1 200"},   // with Host, the token and Connection: 100 fields
      {98, 10, "HTTP/1.1 431"},   // 101
      {2, 8000, "HTTP/1.1 200"},  // long fields, the block inside 16 KiB
      {1, 17000, "HTTP/1.1 431"}, {3, 6000, "HTTP/1.1 431"},  // each line short enough, the block not
  };
  for (const Case& c : cases) {
    std::string req = start;
    for (int i = 0; i < c.fields; ++i)
      req += "X-" + std::to_string(i) + ": " + std::string(c.bytes, 'v') + "\r\n";
    req += "Connection: close\r\n\r\n";
    int fd = rawsock::connectLocal(srv->port());
    ASSERT_GE(fd, 0);
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    const std::string got = readToEnd(fd);
    close(fd);
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << c.fields << " x " << c.bytes << ": " << got.substr(0, 80);
  }
}

TEST_F(ServerLimits, HeaderFloodOnBothServersKeepsMemoryBounded) {
  auto [phonePort, query] = paired();
  ASSERT_GT(phonePort, 0);
  for (int port : {srv->port(), phonePort}) {
    const double before = residentMB();
    int fd = rawsock::connectLocal(port);
    ASSERT_GE(fd, 0);
    // 8 KB header lines, 128 MB of them if the server took them all, while the answer is read.
    std::atomic<std::size_t> sent{0};
    std::thread flood([&] {
      std::string line = "POST /api/phone/text" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      const std::string field = "X-Flood: " + std::string(8180, 'f') + "\r\n";
      if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) return;
      while (sent < (128u << 20)) {
        const ssize_t n = send(fd, field.data(), field.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
      }
    });
    const std::string got = readToEnd(fd);
    shutdown(fd, SHUT_RDWR);
    flood.join();
    close(fd);
    const double after = residentMB();
    EXPECT_EQ(got.rfind("HTTP/1.1 431", 0), 0u) << port << ": " << got.substr(0, 80);
    EXPECT_LT(sent.load(), std::size_t(64u << 20)) << "the server went on reading the flood";
    EXPECT_LT(after - before, 32.0) << "resident memory grew from " << before << " MB to " << after << " MB";
  }
  EXPECT_TRUE(answers());
}

// A server of its own with short times, for clients that are too slow.
TEST(ServerDeadlines, SlowHeadsBodiesAndIdleConnectionsAreCut) {
  std::atomic<int> called{0};
  server::router r;
  server::addRoute(r, "/echo", 4096,
                   [&](const httplib::Request&, httplib::Response& w, const std::string& body) {
                     ++called;
                     w.set_content(body, "text/plain");
                   });
  server::listenPlace where;
  where.guarded = false;  // the framing's bounds alone, before any guard
  where.limits.headTime = 500ms;
  where.limits.idle = 500ms;
  where.limits.bodyGrace = 500ms;
  where.limits.bodyRate = 1024;
  std::string error;
  auto srv = server::listening::start(std::move(r), 0, error, where);
  ASSERT_TRUE(srv) << error;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(srv->port()) + "\r\n";

  struct Case {
    const char* what;
    std::string first;    // sent at once
    std::string trickle;  // then one byte each 100 ms, far slower than the bounds allow
  } cases[] = {
      {"idle", "", ""},
      {"head", "POST /echo HTTP/1.1\r\n", host + "Content-Length: 10\r\n\r\n0123456789"},
      {"body", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n", std::string(1000, 'b')},
  };
  for (const Case& c : cases) {
    int fd = rawsock::connectLocal(srv->port());
    ASSERT_GE(fd, 0);
    send(fd, c.first.data(), c.first.size(), MSG_NOSIGNAL);
    std::size_t sent = 0;
    bool closed = false;
    // Ten seconds of trickling bound the case; the server cuts it within about a second.
    for (int step = 0; step < 100 && !closed; ++step) {
      if (sent < c.trickle.size() && send(fd, c.trickle.data() + sent, 1, MSG_NOSIGNAL) == 1) ++sent;
      closed = closedByServer(fd, 100ms);
    }
    close(fd);
    EXPECT_TRUE(closed) << c.what << ": still open";
    if (!c.trickle.empty()) {
      EXPECT_LT(sent, c.trickle.size()) << c.what << ": it all went in";
    }
  }
  EXPECT_EQ(called, 0);
  // A client at a normal pace is served by the same server.
  httplib::Client ok("127.0.0.1", srv->port());
  auto res = ok.Post("/echo", "hello", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hello");
}

}  // namespace
