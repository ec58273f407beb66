// The local server's guard over real HTTP on 127.0.0.1: what a browser says about the page that
// sent a request, the per-start token in its header or cookie, the launch address that turns it
// into a cookie, and the methods a route takes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

#include "server/server.h"
#include "server/token.h"
#include "test_token.h"

namespace {

using testing_http::kTestToken;

// Starts a real server on a loopback port with three small routes, sends it HTTP requests through
// httplib and checks the status, the headers and whether a handler ran. The handlers on the two
// API routes bump atomic counters from the server's threads, and a test compares the counts before
// and after a request, which tells a refusal by the guard from an answer by the route. Those
// handlers answer 204, so an expected 204 goes with a counter that moved. Tests of the token
// itself use bare(), which adds no credentials, while the others use tokenClient so that a missing
// token cannot be the reason for a refusal.
struct ServerGuard : testing::Test {
  std::unique_ptr<server::listening> srv;
  std::atomic<int> reads{0}, changes{0};

  void SetUp() override {
    server::router r;
    server::addRoute(r, "/api/read", server::verbs::kRead, 0,
                     [this](const httplib::Request&, httplib::Response& w, const std::string&) {
                       ++reads;
                       w.status = 204;
                     });
    // The 64 caps the request body in bytes; the "{}" these tests post fits well within it.
    server::addRoute(r, "/api/change", server::verbs::kChange, 64,
                     [this](const httplib::Request&, httplib::Response& w, const std::string&) {
                       ++changes;
                       w.status = 204;
                     });
    // This form names no verbs, and the route then takes GET and HEAD alone: the method table
    // below expects POST on it to give 405.
    server::addRoute(r, "/", 0, [](const httplib::Request&, httplib::Response& w, const std::string&) {
      w.set_content("<p>page</p>", "text/html; charset=utf-8");
    });
    std::string error;
    // Port 0 lets the system pick a free port, so tests do not depend on a fixed one; srv->port()
    // tells which it was. The router is moved in, so routes must be added before this call.
    srv = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  httplib::Client bare() { return httplib::Client("127.0.0.1", srv->port()); }
  // The cookie name depends on the port because browsers do not keep cookies of one host apart by
  // port; two servers on this machine would otherwise overwrite each other's token.
  std::string cookie(const std::string& value) { return server::tokenCookieName(srv->port()) + "=" + value; }
};

// Headers a browser sends with an image, a form and a fetch of a page on another site, or on
// another port of 127.0.0.1: everything refused before a route runs, token or not.
TEST_F(ServerGuard, OtherSitesAreRefusedWhateverElseTheySend) {
  // A null site sends none of the three headers, and mode and dest are then not read. The rows
  // with capitals and with blanks around the value must be refused like the plain spelling. One
  // status holds for both the GET and the POST.
  struct Case {
    const char* site;
    const char* mode;
    const char* dest;
    int status;
  } cases[] = {
      {"cross-site", "no-cors", "image", 403},    {"cross-site", "navigate", "document", 403},
      {"cross-site", "cors", "empty", 403},       {"same-site", "no-cors", "image", 403},
      {"Same-Site", "navigate", "document", 403}, {" cross-site ", "cors", "empty", 403},
      {"same-origin", "cors", "empty", 204},      {"none", "navigate", "document", 204},
      {nullptr, nullptr, nullptr, 204},  // no browser at all: the hand-over, a tool
  };
  auto c = testing_http::tokenClient(srv->port());
  for (const Case& k : cases) {
    // The right cookie goes with every row, so a 403 here comes from the Sec-Fetch headers and not
    // from the token.
    httplib::Headers h{{"Cookie", cookie(kTestToken)}, {"User-Agent", "Mozilla/5.0 Chrome/120"}};
    if (k.site) {
      h.emplace("Sec-Fetch-Site", k.site);
      h.emplace("Sec-Fetch-Mode", k.mode);
      h.emplace("Sec-Fetch-Dest", k.dest);
    }
    const std::string label = k.site ? k.site : "(none)";
    const int before = reads + changes;
    auto get = c.Get("/api/read", h);
    ASSERT_TRUE(get) << label;
    EXPECT_EQ(get->status, k.status) << "GET " << label;
    auto post = c.Post("/api/change", h, "{}", "application/json");
    ASSERT_TRUE(post) << label;
    EXPECT_EQ(post->status, k.status) << "POST " << label;
    // One GET adds to reads and one POST adds to changes, so a permitted row moves the sum by 2
    // and a refused one by 0.
    EXPECT_EQ(reads + changes - before, k.status == 204 ? 2 : 0) << label;
    if (k.status == 403) {
      EXPECT_EQ(get->get_header_value("Content-Type"), "application/json");
    }
  }
  // One of two values from another site is enough.
  httplib::Headers twice{{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}};
  // Headers is a multimap, so both values are sent. A guard that looked at the first alone would
  // see same-origin and let the request in.
  auto r = c.Get("/api/read", twice);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

TEST_F(ServerGuard, TheAPIAsksForTheTokenInItsHeaderOrCookie) {
  // Differs from the right token at index 63 alone, so comparing just a leading part would still
  // accept it. This needs a test token whose character there is not already 0.
  const std::string wrong = std::string(kTestToken).replace(63, 1, "0");
  struct Case {
    const char* label;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"none", {}, 403},
      {"header", {{server::kTokenHeader, kTestToken}}, 204},
      {"cookie", {{"Cookie", cookie(kTestToken)}}, 204},
      {"cookie among others", {{"Cookie", "a=1; " + cookie(kTestToken) + "; b=2"}}, 204},
      {"wrong header", {{server::kTokenHeader, wrong}}, 403},
      {"wrong cookie", {{"Cookie", cookie(wrong)}}, 403},
      {"prefix", {{server::kTokenHeader, std::string(kTestToken).substr(0, 32)}}, 403},
      {"empty", {{server::kTokenHeader, ""}}, 403},
      {"another port's cookie",
       {{"Cookie", server::tokenCookieName(srv->port() + 1) + "=" + kTestToken}},
       403},
      {"in the query", {}, 403},
  };
  for (const Case& k : cases) {
    auto c = bare();
    // The label decides this step: renaming the "in the query" row would silently turn it into a
    // second row with no token at all.
    const std::string query = std::string(k.label) == "in the query" ? std::string("?t=") + kTestToken : "";
    const int before = reads;
    auto r = c.Get(("/api/read" + query).c_str(), k.headers);
    ASSERT_TRUE(r) << k.label;
    EXPECT_EQ(r->status, k.status) << k.label;
    EXPECT_EQ(reads - before, k.status == 204 ? 1 : 0) << k.label;
    if (k.status == 403) {
      EXPECT_EQ(r->body, "{\"error\":\"no token\"}\n") << k.label;
    }
    // The POST gets the row's headers but not the query, so for the query row it is simply a
    // request without a token.
    auto post = c.Post("/api/change", k.headers, "{}", "application/json");
    ASSERT_TRUE(post) << k.label;
    EXPECT_EQ(post->status, k.status) << k.label;
  }
  // A guarded server without a token of its own lets nothing through.
  std::string error;
  server::router r;
  server::addRoute(r, "/api/read", 0,
                   [](const httplib::Request&, httplib::Response& w, const std::string&) { w.status = 204; });
  auto open = server::listening::start(std::move(r), 0, error);
  ASSERT_TRUE(open) << error;
  httplib::Client c("127.0.0.1", open->port());
  // The empty header is tried as well as none, because it would equal an unset token if the guard
  // merely compared the two.
  for (const httplib::Headers& h : {httplib::Headers{}, httplib::Headers{{server::kTokenHeader, ""}}}) {
    auto got = c.Get("/api/read", h);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 403);
  }
}

TEST_F(ServerGuard, LaunchAddressSetsTheCookieAndLeavesTheTokenBehind) {
  auto c = bare();  // follows no redirect
  // The redirect drops t and keeps the other parameters in order: lang=kn, t, x=1 becomes
  // lang=kn&x=1. In the last two rows the path starts with two slashes, or a slash and a
  // backslash, which browsers read as the start of a host name, so the answer falls back to "/".
  struct Case {
    std::string target;
    const char* location;
  } cases[] = {
      {std::string("/?t=") + kTestToken, "/"},
      {std::string("/practice.html?lang=kn&t=") + kTestToken + "&x=1", "/practice.html?lang=kn&x=1"},
      {std::string("//attacker.example/?t=") + kTestToken, "/"},  // never to another host
      {std::string("/\\attacker.example/?t=") + kTestToken, "/"},
  };
  for (const Case& k : cases) {
    auto r = c.Get(k.target.c_str());
    ASSERT_TRUE(r) << k.target;
    EXPECT_EQ(r->status, 303) << k.target;
    EXPECT_EQ(r->get_header_value("Location"), k.location) << k.target;
    // HttpOnly keeps page scripts from reading the token, and SameSite=Strict keeps browsers from
    // attaching it to requests that other sites start.
    EXPECT_EQ(r->get_header_value("Set-Cookie"), cookie(kTestToken) + "; Path=/; HttpOnly; SameSite=Strict")
        << k.target;
    // Without this the launch address, token included, could be passed on as the referrer.
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
  }
  // The cookie it set opens the page and the API.
  httplib::Headers withCookie{{"Cookie", cookie(kTestToken)}};
  auto page = c.Get("/", withCookie);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  auto api = c.Get("/api/read", withCookie);
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 204);

  // A wrong launch token goes the same way but sets nothing, and the page then says how to open.
  auto wrong = c.Get("/?t=0123");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 303);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  // The last path shows that dot segments are resolved before the guard decides whether a page is
  // being asked for.
  for (const char* path : {"/", "/index.html", "/practice.html", "/x/../pad.html"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
    EXPECT_NE(r->body.find(server::kOpenFromTray), std::string::npos) << path;
  }
  // What a page loads besides itself is no secret.
  auto asset = c.Get("/desktop.js");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 200);
}

TEST_F(ServerGuard, EachRouteTakesItsOwnMethods) {
  auto c = testing_http::tokenClient(srv->port());
  // An empty allow means the answer must have no Allow header, since httplib returns "" for a
  // missing one.
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;
  } cases[] = {
      {"GET", "/api/read", 204, ""},           {"HEAD", "/api/read", 204, ""},
      {"POST", "/api/read", 405, "GET, HEAD"}, {"PUT", "/api/change", 405, "POST"},
      {"GET", "/api/change", 405, "POST"},     {"DELETE", "/api/change", 405, "POST"},
      {"OPTIONS", "/api/change", 405, "POST"}, {"PATCH", "/api/read", 405, "GET, HEAD"},
      {"POST", "/api/change", 204, ""},        {"POST", "/", 405, "GET, HEAD"},
  };
  for (const Case& k : cases) {
    httplib::Request req;
    req.method = k.method;
    req.path = k.path;
    // Methods that usually carry a body get a small JSON one, so a 405 is about the method and not
    // about a missing body or type.
    if (std::string(k.method) != "GET" && std::string(k.method) != "HEAD" &&
        std::string(k.method) != "OPTIONS") {
      req.body = "{}";
      req.set_header("Content-Type", "application/json");
    }
    const int before = reads + changes;
    auto r = c.send(req);
    ASSERT_TRUE(r) << k.method << " " << k.path;
    EXPECT_EQ(r->status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r->get_header_value("Allow"), k.allow) << k.method << " " << k.path;
    // HEAD runs the read handler just as GET does and counts as 1. OPTIONS gets no automatic
    // answer: it is refused with 405 and runs nothing.
    EXPECT_EQ(reads + changes - before, k.status == 204 ? 1 : 0) << k.method << " " << k.path;
  }
}

}  // namespace
