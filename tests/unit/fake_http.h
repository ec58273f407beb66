#pragma once
// Local stand-ins for the online services: a tiny HTTP/1.1 server on 127.0.0.1 (one request per
// connection), scripted by a handler, recording every request it got. Plain HTTP only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "translate/endpoints.h"

namespace fake {

struct request {
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  // The value of a header by name (any letter case); "" when absent.
  std::string header(std::string name) const {
    auto lower = [](std::string s) {
      for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& [n, v] : headers)
      if (lower(n) == lower(name)) return v;
    return {};
  }
};

struct response {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::chrono::milliseconds delay{0};  // before answering; cut short when the server stops
  bool hangUp = false;                 // close the connection without answering
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones, e.g. Location
};

using handlerFn = std::function<response(const request&)>;

inline response reply(int status, std::string reason, std::string body) {
  response r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}
inline response json(std::string body) { return reply(200, "OK", std::move(body)); }

class server {
 public:
  explicit server(handlerFn handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0)
      ADD_FAILURE() << "fake server cannot listen";
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  ~server() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    acceptor_.join();
    ::close(fd_);
    std::vector<std::thread> conns;
    {
      std::lock_guard<std::mutex> lock(m_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<request> requests() const {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }
  // Blocks until n requests have arrived (or the wait gives up after a generous while).
  bool waitForRequests(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= n; });
  }

 private:
  bool stopping() {
    std::lock_guard<std::mutex> lock(m_);
    return stop_;
  }

  void acceptLoop() {
    while (!stopping()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> lock(m_);
      conns_.emplace_back([this, c] { serve(c); });
    }
  }

  // Reads until the predicate holds on what arrived, the peer closes, or the server stops.
  bool readUntil(int c, std::string& buf, const std::function<bool()>& done) {
    char chunk[4096];
    while (!done()) {
      if (stopping()) return false;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, std::size_t(n));
    }
    return true;
  }

  void serve(int c) {
    std::string buf;
    request req;
    std::size_t headEnd = 0;
    bool ok = readUntil(c, buf, [&] { return (headEnd = buf.find("\r\n\r\n")) != std::string::npos; });
    if (ok) {
      std::string head = buf.substr(0, headEnd);
      std::size_t lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
      req.method = first.substr(0, sp1);
      req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t contentLength = 0;
      for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        std::size_t next = head.find("\r\n", at + 2);
        std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          req.headers.emplace_back(line.substr(0, colon), value);
        }
        at = next;
      }
      std::string cl = req.header("Content-Length");
      if (!cl.empty()) contentLength = std::stoul(cl);
      ok = readUntil(c, buf, [&] { return buf.size() >= headEnd + 4 + contentLength; });
      req.body = buf.substr(headEnd + 4, contentLength);
    }
    if (ok) {
      response resp = handler_(req);
      {
        std::lock_guard<std::mutex> lock(m_);
        seen_.push_back(req);
      }
      cv_.notify_all();
      std::unique_lock<std::mutex> lock(m_);
      bool stopped = cv_.wait_for(lock, resp.delay, [&] { return stop_; });
      lock.unlock();
      if (!stopped && !resp.hangUp) {
        std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + resp.reason +
                          "\r\nContent-Type: application/json; charset=utf-8\r\n";
        for (const auto& [n, v] : resp.headers) out += n + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\nConnection: close\r\n\r\n" +
               resp.body;
        for (std::size_t sent = 0; sent < out.size();) {
          ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += std::size_t(n);
        }
      }
    }
    ::close(c);
  }

  handlerFn handler_;
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<request> seen_;
  std::vector<std::thread> conns_;
  std::thread acceptor_;
};

// A loopback port that nothing listens on (bound once, then released).
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}
inline std::string closedOrigin() { return "http://127.0.0.1:" + std::to_string(closedPort()); }

// Every address of the record, as host names.
inline std::vector<std::string> hostsOf(const translate::endpoints& e) {
  std::vector<std::string> hosts;
  translate::hostPort hp;
  for (const std::string& o : {e.google, e.google2, e.myMemory})
    hosts.push_back(translate::splitOrigin(o, hp) ? hp.host : "unparsable origin " + o);
  for (const std::string& o : e.lingvaHosts)
    hosts.push_back(translate::splitOrigin(o, hp) ? hp.host : "unparsable origin " + o);
  for (const std::string& p : e.probes)
    hosts.push_back(translate::splitHostPort(p, hp) ? hp.host : "unparsable probe " + p);
  return hosts;
}

// Every address at a closed loopback port, so a test that forgets one reaches nothing at all.
inline translate::endpoints nowhere() {
  translate::endpoints e;
  e.google = e.google2 = e.myMemory = closedOrigin();
  e.lingvaHosts = {closedOrigin(), closedOrigin(), closedOrigin(), closedOrigin()};
  e.probes = {"127.0.0.1:" + std::to_string(closedPort())};
  return e;
}

// Installs a record for one test, after checking that it points only at this machine's loopback.
class localServices : public ::testing::Test {
 protected:
  void use(const translate::endpoints& e) {
    for (const std::string& h : hostsOf(e)) ASSERT_EQ(h, "127.0.0.1") << "a test may only talk to 127.0.0.1";
    translate::setEndpoints(e);
  }
  void SetUp() override { use(nowhere()); }
  void TearDown() override { translate::setEndpoints(nowhere()); }
};

// Before any test runs, every address of the process points at closed loopback ports, so a test
// that installs no record of its own still reaches nothing outside.
struct localOnlyEnvironment : ::testing::Environment {
  void SetUp() override { translate::setEndpoints(nowhere()); }
};
inline ::testing::Environment* const localOnly =
    ::testing::AddGlobalTestEnvironment(new localOnlyEnvironment);

}  // namespace fake
