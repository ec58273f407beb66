#include "server/server.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "base/files.h"
#include "server/assets.h"
#include "server/events.h"
#include "server/json.h"
#include "server/pool.h"
#include "server/token.h"

namespace server {

std::atomic<int> localPort{0};

namespace {

// Threads kept when quiet, and the most ever made. Every connection holds one for as long as it
// lasts, an event stream or a slow client included, so the ceiling is far beyond what pages
// open: 2,000 slow clients and 1,000 streams at once still leave threads for /api/hello.
constexpr std::size_t kPoolKeep = 8;
constexpr std::size_t kPoolMost = 8192;

// httplib reads a request's body only for some methods and only when a handler pattern matches
// its path, and it matches with std::regex, whose matcher recurses once per character and
// overflows a thread's stack on long paths. So every request that carries a body is routed by
// the pre-routing hook under one fixed method and path, with the real ones kept here for the
// handler that reads the body, which runs next on this same thread.
struct heldRequest {
  std::string method;
  std::string path;
};
thread_local heldRequest held;
constexpr const char* kBodyMethod = "POST";
constexpr const char* kBodyPath = "/";

bool carriesBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") || req.has_header("Content-Length");
}

const route* find(const router& r, const std::string& path) {
  auto it = r.routes.find(path);
  if (it == r.routes.end()) it = r.routes.find("/");
  return it == r.routes.end() ? nullptr : &it->second;
}

void refuse(httplib::Response& w) {
  w.status = 403;
  w.body.clear();
}

void answerTooLarge(const route* rt, httplib::Response& w) {
  const char* message = rt && rt->tooLarge ? rt->tooLarge : "The request is too large";
  writeJSON(w, 413, nlohmann::json{{"error", "too large"}, {"message", message}});
}

void refuseJSON(httplib::Response& w, int status, const char* error) {
  writeJSON(w, status, nlohmann::json{{"error", error}});
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A browser names the relation of the page that made a request; a page of another site, or of
// another port of 127.0.0.1 (cookies and sites do not tell ports apart), gets nothing.
bool fromAnotherSite(const httplib::Request& req) {
  const std::size_t n = req.get_header_value_count("Sec-Fetch-Site");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string v = lowerAscii(std::string(trimmed(req.get_header_value("Sec-Fetch-Site", i))));
    if (v == "cross-site" || v == "same-site") return true;
  }
  return false;
}

bool carriesToken(const httplib::Request& req, int port, const std::string& token) {
  if (token.empty()) return false;
  const std::size_t headers = req.get_header_value_count(kTokenHeader);
  for (std::size_t i = 0; i < headers; ++i)
    if (sameSecret(req.get_header_value(kTokenHeader, i), token)) return true;
  const std::string name = tokenCookieName(port);
  const std::size_t cookies = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < cookies; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    std::string_view rest = header;
    while (!rest.empty()) {
      const std::size_t cut = rest.find(';');
      const std::string_view pair = trimmed(rest.substr(0, cut));
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      const std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name &&
          sameSecret(pair.substr(eq + 1), token))
        return true;
    }
  }
  return false;
}

bool isAPI(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

bool isPage(const std::string& path) {
  const std::string name = cleanAssetPath(path);
  return name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0;
}

bool isRead(const std::string& method) { return method == "GET" || method == "HEAD"; }

bool methodTaken(verbs allowed, const std::string& method) {
  switch (allowed) {
    case verbs::kRead: return isRead(method);
    case verbs::kChange: return method == "POST";
    case verbs::kReadOrChange: return isRead(method) || method == "POST";
  }
  return false;
}

const char* allowHeader(verbs allowed) {
  switch (allowed) {
    case verbs::kRead: return "GET, HEAD";
    case verbs::kChange: return "POST";
    case verbs::kReadOrChange: return "GET, HEAD, POST";
  }
  return "";
}

bool ofType(const httplib::Request& req, std::string_view want) {
  if (req.get_header_value_count("Content-Type") != 1) return false;
  const std::string type = req.get_header_value("Content-Type");
  return lowerAscii(std::string(trimmed(std::string_view(type).substr(0, type.find(';'))))) == want;
}

// The launch address's answer: back to the same address without the token, which becomes a
// cookie only this origin's own pages send. The path is the request's own as sent, so it cannot
// name another host; its query keeps every parameter but the token.
void redirectWithoutToken(const httplib::Request& req, httplib::Response& w, int port,
                          const std::string& token) {
  const std::string_view target = req.target;
  const std::size_t q = target.find('?');
  std::string where(target.substr(0, q));
  if (where.empty() || where[0] != '/' || (where.size() > 1 && (where[1] == '/' || where[1] == '\\')))
    where = "/";
  std::string query;
  if (q != std::string_view::npos) {
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
      const std::size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      if (part.empty() || part == kTokenParam || part.rfind(std::string(kTokenParam) + "=", 0) == 0) continue;
      query += query.empty() ? "?" : "&";
      query += part;
    }
  }
  w.status = 303;
  w.set_header("Location", where + query);
  w.set_header("Cache-Control", "no-store");
  w.set_header("Referrer-Policy", "no-referrer");
  const std::string given = req.get_param_value(kTokenParam);
  if (!token.empty() && sameSecret(given, token))
    w.set_header("Set-Cookie", tokenCookieName(port) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
}

void howToOpen(httplib::Response& w) {
  w.status = 403;
  w.set_header("Cache-Control", "no-store");
  w.set_content(std::string("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                            "<title>QOLU by Vant Sila</title></head><body><p id=\"open-qolu\">") +
                    kOpenFromTray + "</p></body></html>\n",
                "text/html; charset=utf-8");
}

void answer(const route* rt, const httplib::Request& req, httplib::Response& w, const std::string& body) {
  if (!rt) {
    w.status = 404;
    w.set_content("404 page not found", "text/plain; charset=utf-8");
    return;
  }
  if (rt->stream) {
    // A POST without a body (no length, no chunks) reaches a streamed route as an empty one.
    rt->stream(req, w, [](const bodySink&) { return bodyEnd::kWhole; });
    return;
  }
  rt->fn(req, w, body);
}

// Sockets that nobody else can share: on Linux SO_REUSEPORT (httplib's default) would let two
// programs listen on 47821 at once, and on Windows SO_REUSEADDR would let another take it over.
void listenerOptions(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

}  // namespace

void addRoute(router& r, std::string path, std::size_t bodyCap, handler fn, const char* tooLarge) {
  r.routes[std::move(path)] = route{std::move(fn), bodyCap, tooLarge, verbs::kRead, nullptr};
}

void addRoute(router& r, std::string path, verbs allowed, std::size_t bodyCap, handler fn,
              const char* tooLarge) {
  r.routes[std::move(path)] = route{std::move(fn), bodyCap, tooLarge, allowed, nullptr};
}

void addStreamRoute(router& r, std::string path, verbs allowed, std::size_t bodyCap, streamHandler fn,
                    const char* tooLarge) {
  r.routes[std::move(path)] = route{nullptr, bodyCap, tooLarge, allowed, std::move(fn)};
}

router localHandler() {
  router r;
  addRoute(r, "/api/events", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    serveEvents(req, w);
  });
  addRoute(r, "/", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    // The phone's page is the pairing server's alone, however its path is spelt.
    if (cleanAssetPath(req.path) == "phone.html") {
      w.status = 404;
      w.set_content("404 page not found", "text/plain; charset=utf-8");
      return;
    }
    serveAsset(w, req, req.path);
  });
  return r;
}

bool allowedRequest(const httplib::Request& req, int port) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  if (req.get_header_value_count("Host") != 1 || req.get_header_value("Host") != self) return false;
  switch (req.get_header_value_count("Origin")) {
    case 0: return true;
    case 1: return req.get_header_value("Origin") == "http://" + self;
    default: return false;
  }
}

bool guardRequest(const httplib::Request& req, httplib::Response& w, int port, const std::string& token,
                  const route* rt) {
  if (!allowedRequest(req, port)) {
    refuse(w);
    return false;
  }
  if (fromAnotherSite(req)) {
    refuseJSON(w, 403, "another site");
    return false;
  }
  const bool api = isAPI(req.path);
  if (!api && isRead(req.method) && req.has_param(kTokenParam)) {
    redirectWithoutToken(req, w, port, token);
    return false;
  }
  if (api && !carriesToken(req, port, token)) {
    refuseJSON(w, 403, "no token");
    return false;
  }
  if (!api && isPage(req.path) && !carriesToken(req, port, token)) {
    howToOpen(w);
    return false;
  }
  if (rt && !methodTaken(rt->allowed, req.method)) {
    w.set_header("Allow", allowHeader(rt->allowed));
    refuseJSON(w, 405, "method not allowed");
    return false;
  }
  const bool streamed = rt && rt->stream;
  if (req.method == "POST" && !ofType(req, streamed ? "application/octet-stream" : "application/json")) {
    refuseJSON(w, 415, streamed ? "application/octet-stream only" : "JSON only");
    return false;
  }
  return true;
}

struct listening::impl {
  router routes;
  listenPlace where;
  framedServer http;
  std::thread loop;
  int port = 0;

  impl(router r, listenPlace w) : routes(std::move(r)), where(std::move(w)), http(where.limits) {}

  bool allowed(const httplib::Request& req, httplib::Response& w, const route* rt) const {
    return !where.guarded || guardRequest(req, w, port, where.token, rt);
  }

  // Reads the body under its route's cap and answers; a body over the cap, or one that did not
  // come whole, is answered here and never reaches the route.
  void answerWithBody(const httplib::Request& req, httplib::Response& w, const httplib::ContentReader& read) {
    const route* rt = find(routes, req.path);
    if (!allowed(req, w, rt)) {  // the guard's answer is in w
      endAfterAnswer(w);
      return;
    }
    if (rt && rt->stream) return answerStreamed(*rt, req, w, read);
    const std::size_t cap = rt && rt->bodyCap > 0 ? rt->bodyCap : kIgnoredBody;
    // A form's parts are counted against the cap but never kept: no route reads forms.
    const bool keep = rt && rt->bodyCap > 0 && !req.is_multipart_form_data();
    const long long declared = declaredLength(req);
    if (declared >= 0 && std::uint64_t(declared) > cap + kDrainedBody) {
      answerTooLarge(rt, w);
      endAfterAnswer(w);
      return;
    }
    std::string body;
    std::size_t seen = 0;
    bool over = false;
    const auto take = [&](const char* data, std::size_t n) {
      seen += n;
      if (seen > cap) {
        if (!over) std::string().swap(body);
        over = true;
        return seen <= cap + kDrainedBody;
      }
      if (keep) body.append(data, n);
      return true;
    };
    const bool whole = req.is_multipart_form_data()
                           ? read([](const httplib::MultipartFormData&) { return true; }, take)
                           : read(take);
    if (!whole) endAfterAnswer(w);
    if (over) return answerTooLarge(rt, w);
    if (!whole) {
      writeJSON(w, 400, nlohmann::json{{"error", "incomplete body"}});
      return;
    }
    answer(rt, req, w, body);
  }

  // A streamed route's body: none of it is read when the declared length is over the cap; else the
  // route takes it piece by piece, and more than the cap (a chunked body) stops the reading.
  void answerStreamed(const route& rt, const httplib::Request& req, httplib::Response& w,
                      const httplib::ContentReader& read) {
    const long long declared = declaredLength(req);
    if (declared >= 0 && std::uint64_t(declared) > rt.bodyCap) {
      answerTooLarge(&rt, w);
      endAfterAnswer(w);
      return;
    }
    bodyEnd end = bodyEnd::kWhole;
    bool readOnce = false;
    const bodyReader reader = [&](const bodySink& sink) {
      if (readOnce) return end;
      readOnce = true;
      std::size_t seen = 0;
      bool over = false, stopped = false;
      const bool whole = read([&](const char* data, std::size_t n) {
        seen += n;
        if (seen > rt.bodyCap) {
          over = true;
          return false;
        }
        if (!sink(data, n)) {
          stopped = true;
          return false;
        }
        return true;
      });
      end = over ? bodyEnd::kTooLarge : stopped ? bodyEnd::kStopped : whole ? bodyEnd::kWhole : bodyEnd::kCut;
      return end;
    };
    rt.stream(req, w, reader);
    if (!readOnce) {
      // Refused before reading: a short body is read and thrown away, so that the client, still
      // sending, gets the answer; a long one closes the connection after it.
      if (declared >= 0 && std::uint64_t(declared) <= kDrainedBody) {
        if (!read([](const char*, std::size_t) { return true; })) endAfterAnswer(w);
      } else {
        endAfterAnswer(w);
      }
      return;
    }
    if (end != bodyEnd::kWhole) endAfterAnswer(w);
    if (end == bodyEnd::kTooLarge) {
      w.headers.clear();
      answerTooLarge(&rt, w);
    } else if (end == bodyEnd::kCut) {
      w.headers.clear();
      writeJSON(w, 400, nlohmann::json{{"error", "incomplete body"}});
    }
  }

  void setUp() {
    http.new_task_queue = [] { return new growingPool(kPoolKeep, kPoolMost); };
    http.set_socket_options(listenerOptions);
    // The accepted sockets' own time-outs, behind the limits the framing keeps.
    const requestLimits& l = where.limits;
    http.set_read_timeout(time_t(l.quiet.count() / 1000), time_t(l.quiet.count() % 1000 * 1000));
    http.set_write_timeout(time_t(l.writeTime.count() / 1000), time_t(l.writeTime.count() % 1000 * 1000));
    // An answer's head and body are written apart; without this the second waits for the
    // client's delayed acknowledgement, some 40 ms per request.
    http.set_tcp_nodelay(true);
    // What the Keep-Alive header announces; the framing closes idle connections at that time.
    http.set_keep_alive_timeout(time_t(std::max<long long>(1, l.idle.count() / 1000)));
    http.set_keep_alive_max_count(l.requestsPerConnection);
    // Nothing of a failure reaches the client: httplib would put the exception's text in a header.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& w, std::exception_ptr) {
      w.status = 500;
      w.headers.clear();
      w.body.clear();
    });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& w) {
      if (where.admit && !where.admit(req, w)) {
        endAfterAnswer(w);
        return httplib::Server::HandlerResponse::Handled;
      }
      if (carriesBody(req)) {
        held = {req.method, req.path};
        // The object is httplib's own non-const request; only the routing keys change.
        auto& r = const_cast<httplib::Request&>(req);
        r.method = kBodyMethod;
        r.path = kBodyPath;
        return httplib::Server::HandlerResponse::Unhandled;
      }
      const route* rt = find(routes, req.path);
      if (allowed(req, w, rt)) answer(rt, req, w, std::string());
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Post(kBodyPath,
              [this](const httplib::Request& req, httplib::Response& w, const httplib::ContentReader& read) {
                auto& r = const_cast<httplib::Request&>(req);
                r.method = std::move(held.method);
                r.path = std::move(held.path);
                answerWithBody(req, w, read);
              });
  }
};

listening::listening(std::unique_ptr<impl> p, int port) : impl_(std::move(p)), port_(port) {}

listening::~listening() {
  impl_->http.stop();
  if (impl_->loop.joinable()) impl_->loop.join();
}

std::unique_ptr<listening> listening::start(router r, int port, std::string& error, listenPlace where) {
  auto p = std::make_unique<impl>(std::move(r), std::move(where));
  p->setUp();
  int bound = port;
  if (port == 0) {
    bound = p->http.bind_to_any_port(p->where.host);
  } else if (!p->http.bind_to_port(p->where.host, port)) {
    bound = -1;
  }
  if (bound <= 0) {
    error = socketErrorText();
    return nullptr;
  }
  p->port = bound;
  impl* raw = p.get();
  p->loop = std::thread([raw] { raw->http.listen_after_bind(); });
  // httplib's stop does nothing before its loop runs, so a server stopped at once would never end.
  while (!raw->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<listening>(new listening(std::move(p), bound));
}

int recordedPort(const std::filesystem::path& dir) {
  std::string bytes;
  if (!disk::systemFiles().read(dir / kPortFile, bytes)) return kDefaultPort;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' '))
    bytes.pop_back();
  if (bytes.empty() || bytes.size() > 5) return kDefaultPort;
  int port = 0;
  for (char c : bytes) {
    if (c < '0' || c > '9') return kDefaultPort;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : kDefaultPort;
}

void handOver(bool switchOn, const std::filesystem::path& tokenDir) {
  httplib::Client client("127.0.0.1", recordedPort(tokenDir));
  client.set_connection_timeout(kHandOverSeconds, 0);
  client.set_read_timeout(kHandOverSeconds, 0);
  client.set_write_timeout(kHandOverSeconds, 0);
  client.set_default_headers({{kTokenHeader, readTokenFile(tokenDir)}});
  if (switchOn) {
    client.Post("/api/keys", R"({"on":true})", "application/json");
  } else {
    client.Post("/api/show", "{}", "application/json");
  }
}

std::string startLocal(router r, const std::filesystem::path& tokenDir) {
  std::string token = newApiToken();
  // Without a random source there is no secret to ask for, and no API without one.
  if (token.empty()) return "no random source for the API token";
  setLocalToken(token);
  std::string error;
  listenPlace where;
  where.token = token;
  std::unique_ptr<listening> s = listening::start(r, kDefaultPort, error, where);
  if (!s) s = listening::start(std::move(r), 0, error, where);
  if (!s) return error.empty() ? "no port could be bound" : error;
  localPort = s->port();
  // The port first: a second start that finds this start's token also finds where it listens.
  disk::replaceFile(disk::systemFiles(), tokenDir / kPortFile, std::to_string(s->port()));
  // Without the file only the window reaches the API: a second start cannot hand over.
  writeTokenFile(tokenDir, token);
  s.release();  // serves until the process ends
  return "";
}

}  // namespace server
