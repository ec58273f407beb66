#pragma once
// The local HTTP server on 127.0.0.1: its start, the guard every request passes, and the route
// table that the pages' API is added to.
#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/framing.h"

namespace server {

constexpr int kDefaultPort = 47821;

// The port the local server really listens on; 0 until startLocal has bound it.
extern std::atomic<int> localPort;

// A route's work. body is the request body, whatever the method; empty when the request had
// none. A body longer than the route's cap never reaches it: the server answers 413 itself.
using handler =
    std::function<void(const httplib::Request& req, httplib::Response& w, const std::string& body)>;

// How a body given in pieces ended: whole; over the route's cap (the server then answers 413
// itself, whatever the route wrote); cut short by the client (the server answers 400 and closes);
// or stopped because the route's sink said so.
enum class bodyEnd { kWhole, kTooLarge, kCut, kStopped };
// Hands the body's pieces to sink in order, never more than the route's cap in all.
using bodySink = std::function<bool(const char* data, std::size_t n)>;
using bodyReader = std::function<bodyEnd(const bodySink& sink)>;
// A route that takes a large body as it comes rather than whole in memory (a file upload). It is
// called once the guard has passed and a declared length within the cap, before any byte is read.
using streamHandler =
    std::function<void(const httplib::Request& req, httplib::Response& w, const bodyReader& read)>;

// The methods a route answers on the local server. Reads come by GET (or HEAD); a change comes
// only by POST with a JSON body, which a page of another site cannot send without asking first.
enum class verbs { kRead, kChange, kReadOrChange };

struct route {
  handler fn;
  std::size_t bodyCap = 0;  // the longest body kept; 0: a short body is read and thrown away
  // What the 413 answer's "message" says to the user; a general text when null.
  const char* tooLarge = nullptr;
  verbs allowed = verbs::kRead;
  // Set for a route whose body comes in pieces: its POST has Content-Type application/octet-stream
  // (which, like JSON, a page of another site cannot send without asking first), and a declared
  // length over the cap answered 413 before anything is read, the connection then closed.
  streamHandler stream;
};

// Routes by exact path; "/" also takes every path that no other route names.
struct router {
  std::map<std::string, route, std::less<>> routes;
};
void addRoute(router& r, std::string path, std::size_t bodyCap, handler fn, const char* tooLarge = nullptr);
void addRoute(router& r, std::string path, verbs allowed, std::size_t bodyCap, handler fn,
              const char* tooLarge = nullptr);
// A streamed route; a read (when allowed takes one) reaches it with an empty body.
void addStreamRoute(router& r, std::string path, verbs allowed, std::size_t bodyCap, streamHandler fn,
                    const char* tooLarge);

// A body over its route's cap is answered 413 with {"error":"too large","message"}. One of up to
// this many bytes more is read and thrown away first, so that the client, still sending, gets
// the answer; a longer one is not read at all and its connection closes after the answer.
inline constexpr std::size_t kDrainedBody = 64u << 20;
// The most a route without a cap takes (and throws away).
inline constexpr std::size_t kIgnoredBody = 4096;

// The routes of this server's own: "/api/events" and "/" (the embedded files, "/phone.html" and
// any path that cleans to it refused). The API adds its endpoints to the result.
router localHandler();

// Host must be 127.0.0.1 with the server's port; an Origin, when there is one, must be that same
// address over http. Anything else is answered 403 with an empty body before routing.
bool allowedRequest(const httplib::Request& req, int port);

// The local server's guard, before any route runs (rt is the route the path names, or null).
// In order: Host and Origin as allowedRequest (403, empty); Sec-Fetch-Site "cross-site" or
// "same-site" (403); a page address with the launch token (303 to the address without it, the
// token set as a cookie when it is right); /api without the token in its cookie or header (403),
// and a page without it (403, a page saying how to open the program); a method the route does
// not take (405); a POST whose type is not application/json (415; a streamed route's:
// application/octet-stream). The refusals of /api are JSON
// {"error":...}. True when the request goes on to its route; otherwise w holds the answer.
bool guardRequest(const httplib::Request& req, httplib::Response& w, int port, const std::string& token,
                  const route* rt);

// Where a server listens, whether it is guarded, and how much and how slowly a client may send.
// The local server is the default; the phone-pairing server listens on every interface and
// checks its pairing code instead.
struct listenPlace {
  std::string host = "127.0.0.1";
  bool guarded = true;
  std::string token;  // what a guarded server asks of /api and its pages; empty: nothing passes
  requestLimits limits;
  // Runs on the request line and headers before any body is read. When it refuses (false), the
  // answer it filled is sent and the connection closed, so that an unread body costs nothing.
  std::function<bool(const httplib::Request& req, httplib::Response& w)> admit;
};

// A server serving a router. The program's servers live until the process ends; tests start
// their own on any port and stop them.
class listening {
 public:
  // Port 0 lets the system pick a free one. On failure returns null and fills error.
  static std::unique_ptr<listening> start(router r, int port, std::string& error, listenPlace where = {});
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

// Makes this start's token (localToken), listens on 127.0.0.1:47821, or on a port the system
// picks when that one is taken; records it in localPort, writes the port (kPortFile) and then
// the token to tokenDir for the hand-over and the tools, and serves in the background until the
// process ends. Returns the error text when no token could be made or no port bound, else "".
std::string startLocal(router r, const std::filesystem::path& tokenDir);

// The running instance's port in the data folder: its decimal digits, replaced whole at each start.
inline constexpr const char* kPortFile = "port";
// The port recorded in dir/port; kDefaultPort when there is no such file or it holds no port.
int recordedPort(const std::filesystem::path& dir);
// How long a hand-over waits to connect, and then for each of sending and the answer.
inline constexpr int kHandOverSeconds = 3;

// A second start's wish, sent to the running instance on 127.0.0.1 at its recorded port with the
// token it left in tokenDir: typing on (POST "/api/keys" {"on":true}) or its window (POST
// "/api/show"). The answer and any error are ignored; an instance that does not answer is given
// up on after kHandOverSeconds for each step.
void handOver(bool switchOn, const std::filesystem::path& tokenDir);

// The text of the last failed socket call of this thread (socket_error_*.cpp).
std::string socketErrorText();

}  // namespace server
