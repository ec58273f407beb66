#include "server/server.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "server/assets.h"
#include "server/events.h"
#include "server/pool.h"

namespace server {

std::atomic<int> localPort{0};

namespace {

// httplib has no "no time-out": 0 would make every wait give up at once. A day is as good as none.
constexpr int longWaitSeconds = 24 * 60 * 60;
// Idle keep-alive connections each hold a task that polls, so they are let go after a while;
// the browser opens a new one when it needs it.
constexpr int idleSeconds = 5;
constexpr std::size_t requestsPerConnection = 1000;
// Threads kept when quiet, and the most ever made: far beyond 64 pages with open streams.
constexpr std::size_t poolKeep = 8;
constexpr std::size_t poolMost = 1024;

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
constexpr const char* bodyMethod = "POST";
constexpr const char* bodyPath = "/";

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

void answer(const route* rt, const httplib::Request& req, httplib::Response& w, const std::string& body) {
  if (!rt) {
    w.status = 404;
    w.set_content("404 page not found", "text/plain; charset=utf-8");
    return;
  }
  rt->fn(req, w, body);
}

// Sends the answer and ends the connection without reading what the client still sends: httplib
// keeps a connection open unless a provider fails, so the answer goes out through one that
// writes it whole and then reports failure.
void answerAndClose(const httplib::Request& req, httplib::Response& w) {
  auto& r = const_cast<httplib::Request&>(req);  // httplib's own request; says "close" in the answer
  r.headers.erase("Connection");
  r.headers.emplace("Connection", "close");
  if (w.body.empty()) w.body = " ";  // a provider with nothing to write is never called
  std::string type = w.get_header_value("Content-Type");
  w.headers.erase("Content-Type");
  auto body = std::make_shared<std::string>(std::move(w.body));
  w.body.clear();
  w.set_content_provider(body->size(), type.empty() ? "text/plain" : type.c_str(),
                         [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                           sink.write(body->data() + offset, length);
                           return false;
                         });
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

void addRoute(router& r, std::string path, std::size_t bodyCap, handler fn, bool cutAtCap) {
  r.routes[std::move(path)] = route{std::move(fn), bodyCap, cutAtCap};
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

struct listening::impl {
  router routes;
  listenSpec where;
  httplib::Server http;
  std::thread loop;
  int port = 0;

  bool allowed(const httplib::Request& req) const { return !where.guarded || allowedRequest(req, port); }

  void setUp() {
    http.new_task_queue = [] { return new growingPool(poolKeep, poolMost); };
    http.set_socket_options(listenerOptions);
    http.set_read_timeout(longWaitSeconds, 0);
    http.set_write_timeout(longWaitSeconds, 0);
    // An answer's head and body are written apart; without this the second waits for the
    // client's delayed acknowledgement, some 40 ms per request.
    http.set_tcp_nodelay(true);
    http.set_keep_alive_timeout(idleSeconds);
    http.set_keep_alive_max_count(requestsPerConnection);
    // Nothing of a failure reaches the client: httplib would put the exception's text in a header.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& w, std::exception_ptr) {
      w.status = 500;
      w.headers.clear();
      w.body.clear();
    });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& w) {
      if (where.admit && !where.admit(req, w)) {
        answerAndClose(req, w);
        return httplib::Server::HandlerResponse::Handled;
      }
      if (carriesBody(req)) {
        held = {req.method, req.path};
        // The object is httplib's own non-const request; only the routing keys change.
        auto& r = const_cast<httplib::Request&>(req);
        r.method = bodyMethod;
        r.path = bodyPath;
        return httplib::Server::HandlerResponse::Unhandled;
      }
      if (!allowed(req)) {
        refuse(w);
      } else {
        answer(find(routes, req.path), req, w, std::string());
      }
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Post(bodyPath,
              [this](const httplib::Request& req, httplib::Response& w, const httplib::ContentReader& read) {
                auto& r = const_cast<httplib::Request&>(req);
                r.method = std::move(held.method);
                r.path = std::move(held.path);
                const bool ok = allowed(req);
                const route* rt = ok ? find(routes, req.path) : nullptr;
                const std::size_t cap = rt ? rt->bodyCap : 0;
                const bool cut = rt && rt->cutAtCap;
                // The whole body is always read, so that none of it can be taken for a next request.
                std::string body;
                bool over = false;
                if (req.is_multipart_form_data()) {
                  read([](const httplib::MultipartFormData&) { return true; },
                       [](const char*, std::size_t) { return true; });
                } else if (!read([&](const char* data, std::size_t n) {
                             if (over) return true;
                             if (n > cap - body.size()) {
                               over = true;
                               if (cut) {
                                 body.append(data, cap - body.size());
                               } else {
                                 std::string().swap(body);
                               }
                             } else {
                               body.append(data, n);
                             }
                             return true;
                           })) {
                  body.clear();
                }
                if (!ok) {
                  refuse(w);
                  return;
                }
                answer(rt, req, w, body);
              });
  }
};

listening::listening(std::unique_ptr<impl> p, int port) : impl_(std::move(p)), port_(port) {}

listening::~listening() {
  impl_->http.stop();
  if (impl_->loop.joinable()) impl_->loop.join();
}

std::unique_ptr<listening> listening::start(router r, int port, std::string& error, listenSpec where) {
  auto p = std::make_unique<impl>();
  p->routes = std::move(r);
  p->where = std::move(where);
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

void handOver(bool switchOn) {
  httplib::Client client("127.0.0.1", defaultPort);
  client.set_read_timeout(longWaitSeconds, 0);
  client.set_write_timeout(longWaitSeconds, 0);
  if (switchOn) {
    client.Post("/api/keys", R"({"on":true})", "application/json");
  } else {
    client.Get("/api/show");
  }
}

std::string startLocal(router r) {
  std::string error;
  std::unique_ptr<listening> s = listening::start(r, defaultPort, error);
  if (!s) s = listening::start(std::move(r), 0, error);
  if (!s) return error.empty() ? "no port could be bound" : error;
  localPort = s->port();
  s.release();  // serves until the process ends
  return "";
}

}  // namespace server
