// Load and faults for the local server, with the real API on 127.0.0.1 and a free port:
//  0. memory: 20 event streams that never read while the phone's server (on 127.0.0.1) takes 200
//     texts of 1 MB, each broadcast to every stream: resident memory at its highest, under 100 MB;
//  1. 1,000 open event streams (one of them never reads) and 2,000 slow clients (heads and bodies
//     sent a few bytes a second, reconnecting when cut) while several clients keep calling
//     /api/hello, /api/mobile and POST /api/keys: failed requests, p50/p99/max latency per
//     endpoint, resident memory after warm-up and at the end, events each reading page got;
//  2. 10,000 malformed or oversized bodies to every endpoint that takes one, then a health check;
//  3. the time broadcast takes with a page that stopped reading against one with none.
// Prints its figures; exits 1 when a request failed, /api/hello's p99 passed 50 ms, memory passed
// 100 MB or the server stopped answering.
//   qolu_server_load [--seconds 30] [--clients 6] [--streams 1000] [--slow 2000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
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
#include "server/pairing.h"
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

// Many pages' event streams read by one thread, counting the events each gets. The first one
// never reads.
struct streamSet {
  std::vector<int> fds;
  std::vector<long> events;
  std::atomic<bool> stop{false};
  std::thread reader;

  streamSet(int port, int n) {
    const std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                            server::kTokenHeader + ": " + benchToken + "\r\n\r\n";
    for (int i = 0; i < n; ++i) {
      const int fd = connectLocal(port, i == 0 ? 4096 : 0);
      if (fd < 0) continue;
      send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    events.assign(fds.size(), 0);
    reader = std::thread([this] { read(); });
  }
  ~streamSet() {
    stop = true;
    reader.join();
    for (int fd : fds) close(fd);
  }
  void read() {
    std::vector<pollfd> ps;
    for (std::size_t i = 1; i < fds.size(); ++i) ps.push_back({fds[i], POLLIN, 0});
    char buf[65536];
    while (!stop) {
      if (poll(ps.data(), ps.size(), 50) <= 0) continue;
      for (std::size_t k = 0; k < ps.size(); ++k) {
        if (!(ps[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(ps[k].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
          ps[k].fd = -1;  // gone; poll skips it
          continue;
        }
        // Events are small here and "data: " never spans two reads often enough to matter.
        for (const char* at = buf;
             (at = static_cast<const char*>(memmem(at, std::size_t(buf + n - at), "data: ", 6))); at += 6)
          ++events[k + 1];
      }
    }
  }
};

// Clients that take for ever: half send a head a line every second, half a body a byte every
// second. One thread keeps them all open, connecting again when the server cuts one.
struct slowClients {
  int port;
  int n;
  std::vector<int> fds;
  std::atomic<long> cut{0};
  std::atomic<bool> stop{false};
  std::thread driver;

  slowClients(int p, int count) : port(p), n(count), fds(std::size_t(count), -1) {
    for (int i = 0; i < n; ++i) open(i);
    driver = std::thread([this] { drive(); });
  }
  ~slowClients() {
    stop = true;
    driver.join();
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int openCount() const {
    return int(std::count_if(fds.begin(), fds.end(), [](int fd) { return fd >= 0; }));
  }
  void open(int i) {
    fds[std::size_t(i)] = connectLocal(port);
    if (fds[std::size_t(i)] < 0) return;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" + server::kTokenHeader +
                             ": " + benchToken + "\r\n";
    const std::string start =
        i % 2 ? "POST /api/savetext HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n{"
              : "GET /api/hello HTTP/1.1\r\n" + host;
    send(fds[std::size_t(i)], start.data(), start.size(), MSG_NOSIGNAL);
  }
  void drive() {
    char buf[4096];
    while (!stop) {
      for (int i = 0; i < n && !stop; ++i) {
        int& fd = fds[std::size_t(i)];
        if (fd >= 0) {
          const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          const char* more = i % 2 ? "a" : "X-Slow: 1\r\n";
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
              send(fd, more, std::strlen(more), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            close(fd);
            fd = -1;
            ++cut;
          }
        }
        if (fd < 0) open(i);
      }
      for (int k = 0; k < 20 && !stop; ++k) std::this_thread::sleep_for(50ms);
    }
  }
};

void raiseFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

double peakResidentMB() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
  }
  return double(kb) / 1024.0;
}

bool healthy(int port) {
  httplib::Client c = tokenClient(port);
  c.set_read_timeout(10, 0);
  auto r = c.Get("/api/hello");
  return r && r->status == 200;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30, clients = 6, streams = 1000, slow = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--seconds")
      seconds = v;
    else if (a == "--clients")
      clients = v;
    else if (a == "--streams")
      streams = v;
    else if (a == "--slow")
      slow = v;
  }
  // Each stream and slow client is a socket at both ends, all in this process.
  raiseFileLimit();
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
  server::listenPlace where;
  where.token = benchToken;
  auto srv = server::listening::start(std::move(r), 0, error, where);
  if (!srv) {
    std::fprintf(stderr, "server did not start: %s\n", error.c_str());
    return 1;
  }
  const int port = srv->port();
  int status = 0;
  auto waitForStreams = [](std::size_t n) {
    for (auto until = clock_type::now() + 20s; clock_type::now() < until;) {
      {
        std::lock_guard lk(app::stateLock);
        if (server::listenerCountLocked() == n) return;
      }
      std::this_thread::sleep_for(10ms);
    }
  };

  // ---- 0. memory: pages that never read while long phone texts are broadcast
  {
    server::pairingPlace place;
    place.host = "127.0.0.1";
    place.port = 0;
    place.interfaces = [] {
      return std::vector<server::netInterface>{{"Wi-Fi", true, false, {"192.168.1.20"}}};
    };
    server::setPairingPlace(place);
    const nlohmann::json paired = server::phonePair();
    const std::string url = paired.value("url", "");
    const std::size_t colon = url.rfind(':'), slash = url.find('/', colon + 1), query = url.find('?', slash);
    if (colon == std::string::npos || slash == std::string::npos || query == std::string::npos) {
      std::fprintf(stderr, "pairing did not start\n");
      return 1;
    }
    const int phonePort = std::atoi(url.c_str() + colon + 1);
    const std::string path = "/api/phone/text" + url.substr(query);
    const double before = residentMB();
    std::vector<std::unique_ptr<stream>> stalled;
    for (int i = 0; i < 20; ++i) stalled.push_back(std::make_unique<stream>(port, false));
    waitForStreams(20);
    httplib::Client phone("127.0.0.1", phonePort);
    phone.set_keep_alive(true);
    phone.set_read_timeout(30, 0);
    long sent = 0, refused = 0;
    double highest = 0;
    std::string text(1000000, 'x');
    for (int i = 0; i < 200; ++i) {
      const std::string tag = std::to_string(i);
      std::copy(tag.begin(), tag.end(), text.begin());
      auto r = phone.Post(path, nlohmann::json{{"text", text}}.dump(), "application/json");
      if (r && r->status == 200)
        ++sent;
      else
        ++refused;
      highest = std::max(highest, residentMB());
    }
    std::this_thread::sleep_for(300ms);
    const double after = residentMB();
    const double peak = peakResidentMB();
    std::printf(
        "memory: 20 streams that never read, %ld phone texts of 1 MB broadcast (%ld failed): resident %.1f "
        "MB "
        "before, %.1f MB highest seen, %.1f MB after; peak of the process so far %.1f MB (bound 100 MB)\n",
        sent, refused, before, highest, after, peak);
    if (refused || peak >= 100.0) status = 1;
    stalled.clear();
    waitForStreams(0);
  }

  // ---- 1. sustained load with open streams and slow clients, after the same calls alone
  // The 6 clients' calls for a while, into stats; resident memory after warm-up and at the end.
  auto runClients = [&](int seconds, endpointStats* stats, std::atomic<long>& keyPosts) {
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
    return std::make_pair(rssWarm, rssEnd);
  };
  endpointStats alone[3] = {
      {"GET /api/hello", {}, {}, {}}, {"POST /api/mobile", {}, {}, {}}, {"POST /api/keys", {}, {}, {}}};
  std::atomic<long> aloneKeys{0};
  runClients(std::max(4, seconds / 3), alone, aloneKeys);
  const double aloneP99 = percentile(alone[0].micros, 0.99);
  std::printf("the clients alone for %d s: /api/hello p50 %.1f ms p99 %.1f ms, failed %ld\n",
              std::max(4, seconds / 3), percentile(alone[0].micros, 0.5) / 1000.0, aloneP99 / 1000.0,
              alone[0].failed + alone[1].failed + alone[2].failed);
  auto pages = std::make_unique<streamSet>(port, streams);
  waitForStreams(pages->fds.size());
  auto sloths = std::make_unique<slowClients>(port, slow);
  std::this_thread::sleep_for(1s);
  {
    std::lock_guard lk(app::stateLock);
    std::printf("open event streams: %zu (one never reads); slow clients open: %d\n",
                server::listenerCountLocked(), sloths->openCount());
  }

  endpointStats stats[3] = {
      {"GET /api/hello", {}, {}, {}}, {"POST /api/mobile", {}, {}, {}}, {"POST /api/keys", {}, {}, {}}};
  std::atomic<long> keyPosts{0};
  const auto [rssWarm, rssEnd] = runClients(seconds, stats, keyPosts);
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
  for (std::size_t i = 1; i < pages->events.size(); ++i) {
    const long e = pages->events[i];
    least = least < 0 ? e : std::min(least, e);
    most = std::max(most, e);
  }
  std::printf("  keys events sent %ld; each reading page got %ld to %ld\n", keyPosts.load(), least, most);
  std::printf("  slow clients: %d open at the end, %ld cut by the server and opened again\n",
              sloths->openCount(), sloths->cut.load());
  std::printf("  resident memory: %.1f MB after warm-up, %.1f MB at the end (%+.1f MB)\n", rssWarm, rssEnd,
              rssEnd - rssWarm);
  const double helloP99 = percentile(stats[0].micros, 0.99);
  std::printf("  /api/hello p99 %.1f ms (bound 50 ms); %.2f times its p99 with the clients alone\n",
              helloP99 / 1000.0, aloneP99 > 0 ? helloP99 / aloneP99 : 0.0);
  if (failed || helloP99 > 50000.0) status = 1;
  sloths.reset();
  pages.reset();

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
  std::vector<std::unique_ptr<stream>> pages2;
  waitForStreams(0);
  pages2.push_back(std::make_unique<stream>(port, true));
  std::this_thread::sleep_for(200ms);
  const auto base = timeBroadcasts(2000);
  pages2.push_back(std::make_unique<stream>(port, false));  // stops reading from the start
  std::this_thread::sleep_for(200ms);
  const auto stalled = timeBroadcasts(2000);
  std::printf(
      "broadcast of a 16 KiB event, 2000 times: one reading page p99 %.1f us max %.1f us; "
      "plus a page that never reads p99 %.1f us max %.1f us (p99 ratio %.2f)\n",
      base.first, base.second, stalled.first, stalled.second,
      base.first > 0 ? stalled.first / base.first : 0.0);

  pages2.clear();
  server::resetPairing();
  srv.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::printf("%s\n", status ? "FAILED" : "ok");
  return status;
}
