#pragma once
// The local HTTP server on 127.0.0.1: its start, the guard every request passes, and the route
// table that the pages' API is added to.
#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace server {

constexpr int defaultPort = 47821;

// The port the local server really listens on; 0 until startLocal has bound it.
extern std::atomic<int> localPort;

// A route's work. body is the request body as read under the route's cap, whatever the method;
// it is empty when the request had none or when it was longer than the cap.
using handler =
    std::function<void(const httplib::Request& req, httplib::Response& w, const std::string& body)>;

struct route {
  handler fn;
  std::size_t bodyCap = 0;  // bytes kept of a body; 0: the body is read and thrown away
  bool cutAtCap = false;    // a longer body is cut at the cap instead of counting as none
};

// Routes by exact path; "/" also takes every path that no other route names.
struct router {
  std::map<std::string, route, std::less<>> routes;
};
void addRoute(router& r, std::string path, std::size_t bodyCap, handler fn, bool cutAtCap = false);

// The routes of this server's own: "/api/events" and "/" (the embedded files, "/phone.html" and
// any path that cleans to it refused). The API adds its endpoints to the result.
router localHandler();

// Host must be 127.0.0.1 with the server's port; an Origin, when there is one, must be that same
// address over http. Anything else is answered 403 with an empty body before routing.
bool allowedRequest(const httplib::Request& req, int port);

// Where a server listens and whether it guards Host and Origin. The local server is the default;
// the phone-pairing server listens on every interface and checks its pairing code instead.
struct listenSpec {
  std::string host = "127.0.0.1";
  bool guarded = true;
  // Runs on the request line and headers before any body is read. When it refuses (false), the
  // answer it filled is sent and the connection closed, so that an unread body costs nothing.
  std::function<bool(const httplib::Request& req, httplib::Response& w)> admit;
};

// A server serving a router. The program's servers live until the process ends; tests start
// their own on any port and stop them.
class listening {
 public:
  // Port 0 lets the system pick a free one. On failure returns null and fills error.
  static std::unique_ptr<listening> start(router r, int port, std::string& error, listenSpec where = {});
  ~listening();  // stops: closes the listener and waits for the open requests to end
  int port() const { return port_; }
  listening(const listening&) = delete;
  listening& operator=(const listening&) = delete;

 private:
  struct impl;
  explicit listening(std::unique_ptr<impl> p, int port);
  std::unique_ptr<impl> impl_;
  int port_;
};

// Listens on 127.0.0.1:47821, or on a port the system picks when that one is taken; records it
// in localPort and serves in the background until the process ends. Returns the error text when
// no port could be bound, else "".
std::string startLocal(router r);

// A second start's wish, sent to the running instance on 127.0.0.1:47821: typing on (POST
// "/api/keys" {"on":true}) or its window ("/api/show"). The answer and any error are ignored,
// and there is no time limit.
void handOver(bool switchOn);

// The text of the last failed socket call of this thread (socket_error_*.cpp).
std::string socketErrorText();

}  // namespace server
