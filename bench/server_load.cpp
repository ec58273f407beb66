// Load and faults for the local server, with the real API on 127.0.0.1 and a free port:
//  1. 64 open event streams (one of them never reads) while several clients keep calling
//     /api/hello, /api/mobile and POST /api/keys: failed requests, p50/p99/max latency per
//     endpoint, resident memory after warm-up and at the end, events each reading page got;
//  2. 10,000 malformed or oversized bodies to every endpoint that takes one, then a health check;
//  3. the time broadcast takes with a page that stopped reading against one with none.
// Prints its figures; exits 1 when a request failed or the server stopped answering.
//   qolu_server_load [--seconds 30] [--clients 6] [--streams 64]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "state/settings.h"
#include "state/state.h"
#include "mobile/mobile.h"
#include "server/api.h"
#include "server/events.h"
#include "server/server.h"
#include "server/token.h"
#include "translate/endpoints.h"
#include "state/keys_state.h"

namespace {

// The API asks every client for the start's token, as it asks the pages and the hand-over.
const std::string benchToken = server::newApiToken();

httplib::Client tokenClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{server::kTokenHeader, benchToken}});
  return c;
}

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

double residentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int connectLocal(int port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A page's event stream on its own thread, counting the events it reads.
struct stream {
  int fd = -1;
  std::atomic<long> events{0};
  std::atomic<bool> stop{false};
  std::thread reader;

  stream(int port, bool reads) {
    fd = connectLocal(port, reads ? 0 : 4096);
    const std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                            server::kTokenHeader + ": " + benchToken + "\r\n\r\n";
    if (fd >= 0) send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    if (reads && fd >= 0) reader = std::thread([this] { read(); });
  }
  ~stream() {
    stop = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
  }
  void read() {
    std::string tail;
    char buf[65536];
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      tail.append(buf, std::size_t(n));
      for (std::size_t at; (at = tail.find("data: ")) != std::string::npos;) {
        ++events;
        tail.erase(0, at + 6);
      }
      if (tail.size() > 8) tail.erase(0, tail.size() - 8);
    }
  }
};

struct endpointStats {
  const char* name;
  std::mutex lock;
  std::vector<double> micros;
  std::atomic<long> failed{0};
};

double percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool healthy(int port) {
  httplib::Client c = tokenClient(port);
  c.set_read_timeout(10, 0);
  auto r = c.Get("/api/hello");
  return r && r->status == 200;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30, clients = 6, streams = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--seconds")
      seconds = v;
    else if (a == "--clients")
      clients = v;
    else if (a == "--streams")
      streams = v;
  }
  seconds = std::max(seconds, 2);
  streams = std::max(streams, 2);

  // Everything the API could touch stays in a temporary folder and on closed loopback ports.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qolu-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  app::setSettingsPlace({nullptr, dir});
  translate::endpoints nowhere;
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
  nowhere.google = nowhere.google2 = nowhere.myMemory = closed;
  nowhere.lingvaHosts = {closed};
  nowhere.probes = {"127.0.0.1:" + std::to_string(closedPort())};
  translate::setEndpoints(nowhere);
  typing::stateLinks links;
  server::linkBroadcast(links);
  typing::connectState(links);
  server::apiLinks api;
  api.home = dir;
  server::connectAPI(api);
  mobile::mobileIndexFor("kn");
  mobile::mobileIndexFor("hi");

  server::router r = server::localHandler();
  server::addAPI(r);
  std::string error;
  auto srv = server::listening::start(std::move(r), 0, error, {"127.0.0.1", true, benchToken});
  if (!srv) {
    std::fprintf(stderr, "server did not start: %s\n", error.c_str());
    return 1;
  }
  const int port = srv->port();
  int status = 0;

  // ---- 1. sustained load with open streams
  std::vector<std::unique_ptr<stream>> pages;
  for (int i = 0; i < streams; ++i) pages.push_back(std::make_unique<stream>(port, i != 0));
  for (auto until = clock_type::now() + 10s; clock_type::now() < until;) {
    std::lock_guard lk(app::stateLock);
    if (server::listenerCountLocked() == std::size_t(streams)) break;
  }
  {
    std::lock_guard lk(app::stateLock);
    std::printf("open event streams: %zu (one never reads)\n", server::listenerCountLocked());
  }

  endpointStats stats[3] = {
      {"GET /api/hello", {}, {}, {}}, {"POST /api/mobile", {}, {}, {}}, {"POST /api/keys", {}, {}, {}}};
  std::atomic<long> keyPosts{0};
  std::atomic<bool> running{true};
  const auto start = clock_type::now();
  const auto warm = start + std::chrono::seconds(std::max(1, seconds / 6));
  std::vector<std::thread> workers;
  for (int t = 0; t < clients; ++t) {
    workers.emplace_back([&, t] {
      httplib::Client c = tokenClient(port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(30, 0);
      static const char* const mobileKeys[] = {"namaskara", "kannada", "ondu", "hosa", "nahi", "dhanyavad"};
      std::mt19937 rnd{unsigned(t)};
      for (long n = 0; running; ++n) {
        const int which = int(n % 3);
        const auto t0 = clock_type::now();
        const int want = 200;
        auto ask = [&]() -> httplib::Result {
          if (which == 0) return c.Get("/api/hello");
          if (which == 1) {
            const std::string lang = rnd() % 2 ? "kn" : "hi";
            return c.Post(
                "/api/mobile",
                std::string("{\"keys\":\"") + mobileKeys[rnd() % 6] + "\",\"lang\":\"" + lang + "\"}",
                "application/json");
          }
          return c.Post("/api/keys",
                        rnd() % 2 ? R"({"lang":"kn","mode":"auto"})" : R"({"lang":"hi","mode":"unicode"})",
                        "application/json");
        };
        httplib::Result res = ask();
        const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
        endpointStats& s = stats[which];
        if (!res || res->status != want) {
          ++s.failed;
          continue;
        }
        if (which == 2) ++keyPosts;
        if (t0 >= warm) {
          std::lock_guard lk(s.lock);
          s.micros.push_back(us);
        }
      }
    });
  }
  std::this_thread::sleep_until(warm);
  const double rssWarm = residentMB();
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  running = false;
  for (auto& w : workers) w.join();
  std::this_thread::sleep_for(300ms);  // the last events on their way to the pages
  const double rssEnd = residentMB();

  long failed = 0, total = 0;
  std::printf("%d clients for %d s (figures after %d s of warm-up):\n", clients, seconds,
              std::max(1, seconds / 6));
  for (endpointStats& s : stats) {
    failed += s.failed;
    total += long(s.micros.size());
    const std::size_t n = s.micros.size();
    const double p50 = percentile(s.micros, 0.50), p99 = percentile(s.micros, 0.99),
                 mx = percentile(s.micros, 1.0);
    std::printf("  %-17s %8zu requests  failed %ld  p50 %7.0f us  p99 %7.0f us  max %7.0f us\n", s.name, n,
                s.failed.load(), p50, p99, mx);
  }
  long least = -1, most = 0;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    const long e = pages[i]->events;
    least = least < 0 ? e : std::min(least, e);
    most = std::max(most, e);
  }
  std::printf("  keys events sent %ld; each reading page got %ld to %ld\n", keyPosts.load(), least, most);
  std::printf("  resident memory: %.1f MB after warm-up, %.1f MB at the end (%+.1f MB)\n", rssWarm, rssEnd,
              rssEnd - rssWarm);
  if (failed) status = 1;

  // ---- 2. malformed and oversized bodies
  {
    static const char* const paths[] = {"/api/keys",      "/api/opts",       "/api/mobile",
                                        "/api/translate", "/api/legacykn",   "/api/legacy",
                                        "/api/savetext",  "/api/voice/text", "/api/voice/error"};
    static const char* const shapes[] = {"{",
                                         "[]",
                                         "null",
                                         "\"x\"",
                                         "{\"text\":",
                                         "{\"on\":\"yes\"}",
                                         "{\"lang\":{}}",
                                         "\xff\xfe",
                                         "{\"text\":\"\\ud800\"}",
                                         "{\"TEXT\":1e999}"};
    std::atomic<long> answered{0}, errors{0};
    std::vector<std::thread> senders;
    const auto t0 = clock_type::now();
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        httplib::Client c = tokenClient(port);
        c.set_read_timeout(30, 0);
        std::mt19937 local(unsigned(t) * 7919u + 1u);
        for (int i = 0; i < 2500; ++i) {
          const char* path = paths[local() % 9];
          std::string body = shapes[local() % 10];
          // Every fourth is over its endpoint's cap (up to 16 MiB + 1 for savetext).
          if (i % 4 == 0) {
            const std::size_t cap =
                std::string(path) == "/api/savetext"                                           ? (16u << 20)
                : (std::string(path) == "/api/legacy" || std::string(path) == "/api/legacykn") ? (8u << 20)
                                                                                               : (1u << 20);
            body = "{\"text\":\"" + std::string(i % 100 == 0 ? cap : 4100, 'a') + "\"}";
          } else if (local() % 2) {
            body.append(local() % 64, char(local() % 256));
          }
          auto res = c.Post(path, body, "application/json");
          if (res && res->status > 0 && res->status < 500)
            ++answered;
          else
            ++errors;
        }
      });
    }
    for (auto& s : senders) s.join();
    const double secs = std::chrono::duration<double>(clock_type::now() - t0).count();
    const bool ok = healthy(port);
    std::printf("malformed/oversized bodies: %ld answered, %ld without an answer or 5xx, %.1f s; server %s\n",
                answered.load(), errors.load(), secs, ok ? "still answers" : "STOPPED ANSWERING");
    if (!ok || errors) status = 1;
  }

  // ---- 3. broadcast with a page that stopped reading
  auto timeBroadcasts = [&](int n) {
    std::vector<double> us;
    const nlohmann::json big = {{"type", "load"}, {"pad", std::string(16384, 'x')}};
    for (int i = 0; i < n; ++i) {
      const auto t0 = clock_type::now();
      server::broadcast(big);
      us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    return std::make_pair(percentile(us, 0.99), percentile(us, 1.0));
  };
  pages.clear();
  for (auto until = clock_type::now() + 10s; clock_type::now() < until;) {
    std::lock_guard lk(app::stateLock);
    if (server::listenerCountLocked() == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  pages.push_back(std::make_unique<stream>(port, true));
  std::this_thread::sleep_for(200ms);
  const auto base = timeBroadcasts(2000);
  pages.push_back(std::make_unique<stream>(port, false));  // stops reading from the start
  std::this_thread::sleep_for(200ms);
  const auto stalled = timeBroadcasts(2000);
  std::printf(
      "broadcast of a 16 KiB event, 2000 times: one reading page p99 %.1f us max %.1f us; "
      "plus a page that never reads p99 %.1f us max %.1f us (p99 ratio %.2f)\n",
      base.first, base.second, stalled.first, stalled.second,
      base.first > 0 ? stalled.first / base.first : 0.0);

  pages.clear();
  srv.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::printf("%s\n", status ? "FAILED" : "ok");
  return status;
}
