// The local server as a page or another program meets it on 127.0.0.1: the guard, the embedded
// files, request bodies and the start-up port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "server/assets.h"
#include "server/json.h"
#include "server/server.h"
#include "server/token.h"
#include "raw_socket.h"
#include "test_token.h"

namespace {

// Meets the local server over loopback, through httplib for ordinary requests and through raw
// sockets where exact bytes or connection reuse matter. The ServerHttp fixture puts an in-memory
// file tree behind the server with a process-wide setter and adds routes that count calls, echo a
// decoded body and throw. The tree holds gzip data made here, so tests can compare both the stored
// bytes and the decompressed text. Teardown has to stop the server before it clears the setters,
// because the asset source reads the fixture's tree. The last test uses no fixture and goes
// through the program's real start-up, with its default port, token file and built-in pages.
std::string gzipped(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format, which is what Content-Encoding: gzip promises.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound has to come after deflateInit2, because the bound depends on the chosen settings.
  // With that much room a single Z_FINISH call can write the whole stream.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  // The cast is needed where zlib declares next_in without const; deflate just reads the input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // Cut to the bytes really written, since spare zeros after the gzip trailer would become part of
  // the stored file that is compared byte for byte.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A connection to 127.0.0.1 that sends raw bytes and reads until the server closes it.
std::string exchange(int port, const std::string& bytes) {
  const int fd = rawsock::connectLocal(port);
  // A failed connect comes back as text, so the caller's check on the answer fails and prints the
  // reason.
  if (fd < 0) return "connect failed";
  // MSG_NOSIGNAL turns a write to a connection the server has closed into an error; without it
  // SIGPIPE would end the whole test program.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got = rawsock::readToEnd(fd);  // a server that never closes fails the caller's checks
  close(fd);
  return got;
}

// One keep-alive connection that sends a request and reads its one answer.
struct connection {
  // Owned by this object and closed in the destructor, so a connection must not be copied.
  int fd;
  // Bytes received but not yet handed out. They stay across calls to ask, so the start of a
  // following answer is not lost.
  std::string pending;
  explicit connection(int port) : fd(rawsock::connectLocal(port)) {}
  ~connection() {
    if (fd >= 0) close(fd);
  }
  // Waits up to 20 seconds and appends one read of at most 4096 bytes. False means nothing was
  // added: the wait ran out, the read failed or the server closed the connection.
  bool fill() {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, std::size_t(n));
    return true;
  }
  // Reads up to the blank line that ends the headers, then on until the body has its declared
  // length. With the blank line at 80 and a length of 13 the answer is 80 + 4 + 13 = 97 bytes, and
  // anything after them stays in pending. If the connection ends early, what has come so far is
  // returned for the caller's check to fail on.
  std::string ask(const std::string& bytes) {
    if (fd < 0) return "no connection";
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::size_t head;
    while ((head = pending.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return pending;
    std::size_t length = 0;
    // The header counts only when found before the blank line, so the same words in a body are
    // ignored. Without it the length stays 0, which suits a 204. The 16 skips the header name,
    // colon and space, and stoul stops at the line end.
    if (std::size_t at = pending.find("Content-Length: "); at != std::string::npos && at < head)
      length = std::stoul(pending.substr(at + 16));
    while (pending.size() < head + 4 + length)
      if (!fill()) return pending;
    std::string answer = pending.substr(0, head + 4 + length);
    pending.erase(0, answer.size());
    return answer;
  }
};

struct ServerHttp : testing::Test {
  // The transparent comparison lets a string_view be looked up without building a string. The
  // server is handed views into these values, so the entries must not change while it runs.
  std::map<std::string, std::string, std::less<>> tree;
  std::unique_ptr<server::listening> srv;
  std::atomic<int> counted{0};
  std::string bigText;

  void SetUp() override {
    // The lines add up to 388,890 bytes, far more than one small output buffer, so decompression
    // has to carry on correctly from piece to piece.
    for (int i = 0; i < 40000; ++i) bigText += "word" + std::to_string(i) + "\n";  // several pieces
    // clang-format off
    tree = {
        {"index.html.z", gzipped("<h1>QOLU</h1>")},
        {"phone.html.z", gzipped("phone page")},
        {"dict/kn.txt.z", gzipped("\u0C95\u0CA8\u0CCD\u0CA8\u0CA1\n")},
        {"big.txt.z", gzipped(bigText)},
        {"ocr/lang/kan.traineddata.gz", gzipped("model")},
        {"logo.PNG", "png bytes"},
        {"app-icon.png", "\x89PNG"},
        {"broken.js.z", "not gzip at all"},
    };
    // clang-format on
    server::setAssetSource([this](std::string_view name) {
      // An empty view tells the server that there is no such file. A compressed entry is stored
      // under the request's name plus .z, so /index.html is found as index.html.z.
      auto it = tree.find(name);
      return it == tree.end() ? std::string_view() : std::string_view(it->second);
    });
    server::router r = server::localHandler();
    // Taking both kinds of method lets one counter show whether a GET or a POST got past the
    // guard.
    server::addRoute(r, "/api/count", server::verbs::kReadOrChange, 0,
                     [this](const httplib::Request&, httplib::Response& w, const std::string&) {
                       ++counted;
                       w.status = 204;
                     });
    server::addRoute(r, "/api/echo", server::verbs::kReadOrChange, 64,
                     [](const httplib::Request& req, httplib::Response& w, const std::string& body) {
                       // Broken JSON does not fail here: it decodes to something without the
                       // wanted fields, so the route still answers 200 with an empty lang and a
                       // null on.
                       nlohmann::json b = server::decodeBody(body, 64);
                       std::optional<bool> on = server::bodyBool(b, "on");
                       // An absent "on" is written as null to tell it from false. nlohmann::json
                       // sorts its keys, so answers read lang, method, on whatever the order
                       // written here.
                       server::writeJSON(w, 200,
                                         nlohmann::json{{"method", req.method},
                                                        {"lang", server::bodyString(b, "lang")},
                                                        {"on", on ? nlohmann::json(*on) : nlohmann::json()}});
                     });
    server::addRoute(r, "/api/throws", 0,
                     [](const httplib::Request&, httplib::Response&, const std::string&) {
                       throw std::runtime_error("private words");
                     });
    std::string error;
    srv = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(srv) << error;
  }
  void TearDown() override {
    // The server goes first: its threads call the asset source, which captures this fixture and
    // reads its tree.
    srv.reset();
    server::setAssetSource(nullptr);
    server::setFontSource(nullptr);
  }
  httplib::Client client() {
    httplib::Client c = testing_http::tokenClient(srv->port());
    c.set_decompress(false);  // the stored gzip bytes are what is checked
    return c;
  }
  std::string self() { return "127.0.0.1:" + std::to_string(srv->port()); }
  // Starts with a line break and ends without one, so it fits right after a header value such as
  // the Host; the caller has to end the line.
  static std::string tokenLine() {
    return std::string("\r\n") + server::kTokenHeader + ": " + testing_http::kTestToken;
  }
};

TEST_F(ServerHttp, GuardRefusesForeignHostOrOrigin) {
  const std::string p = std::to_string(srv->port());
  // The Host must be the loopback address with this server's own port, so the name localhost, a
  // missing port and a port one higher are all refused. An Origin, when sent, must match in
  // scheme, host and port; the opaque "null" does not.
  struct Case {
    std::string host;    // "" keeps the client's own, 127.0.0.1:port
    std::string origin;  // "" sends none
    int status;
  } cases[] = {
      {"", "", 204},
      {"", "http://127.0.0.1:" + p, 204},
      {"localhost:" + p, "", 403},
      {"127.0.0.1", "", 403},
      {"127.0.0.1:" + std::to_string(srv->port() + 1), "", 403},
      {"attacker.example:" + p, "", 403},  // a rebound name
      {"", "http://attacker.example", 403},
      {"", "https://127.0.0.1:" + p, 403},
      {"", "http://localhost:" + p, 403},
      {"", "null", 403},
  };
  auto c = client();
  for (const Case& k : cases) {
    httplib::Headers h;
    if (!k.host.empty()) h.emplace("Host", k.host);
    if (!k.origin.empty()) h.emplace("Origin", k.origin);
    int before = counted;
    auto get = c.Get("/api/count", h);
    ASSERT_TRUE(get) << k.host << " " << k.origin;
    EXPECT_EQ(get->status, k.status) << k.host << " " << k.origin;
    EXPECT_EQ(counted - before, k.status == 204 ? 1 : 0) << k.host << " " << k.origin;
    if (k.status == 403) {
      // This refusal has no body, unlike the one for a missing token, which explains itself in
      // JSON.
      EXPECT_EQ(get->body, "");
    }
    auto post = c.Post("/api/count", h, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, k.status) << "POST " << k.host << " " << k.origin;
  }
  // Two Host headers, one of them ours: refused rather than guessed at.
  std::string twice = exchange(srv->port(), "GET /api/count HTTP/1.1\r\nHost: " + self() + tokenLine() +
                                                "\r\nHost: attacker.example\r\nConnection: close\r\n\r\n");
  // The request carries the right token, so the second Host alone accounts for the 403.
  EXPECT_EQ(twice.rfind("HTTP/1.1 403", 0), 0u) << twice;
}

TEST_F(ServerHttp, RefusedBodyIsNeverReadAsAnotherRequest) {
  // A body that holds, past the server's read buffer, a request that would pass the guard; were
  // it left unread, the connection would go on to take it for the next request.
  const std::string inner = "GET /api/count HTTP/1.1\r\nHost: " + self() + tokenLine() + "\r\n\r\n";
  // Filled with 20,000 three-byte lines, 60,000 bytes in all. The hidden request therefore starts
  // at the beginning of a line, where a parser reading on through leftovers would take it as
  // whole.
  std::string padding;
  while (padding.size() < 60000) padding += "a\r\n";
  const std::string body = padding + inner;
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // Refused: the connection closes after the answer, so the unread body goes with it.
  connection refused(srv->port());
  const std::string denied = refused.ask("POST /x HTTP/1.1\r\nHost: " + self() +
                                         "\r\nOrigin: http://attacker.example\r\n" + length + body);
  EXPECT_EQ(denied.rfind("HTTP/1.1 403", 0), 0u) << denied.substr(0, 200);
  EXPECT_FALSE(refused.fill()) << "the connection stayed open";
  // Over the routes' caps: answered 413 after the body was read and thrown away, so the
  // connection goes on with the next request.
  struct Step {
    // The steps share one connection and their order matters: the last can get its own 204 only if
    // both large bodies before it were consumed to the end.
    std::string request;
    const char* status;
  } steps[] = {
      {"GET /index.html HTTP/1.1\r\nHost: " + self() + tokenLine() + "\r\n" + length + body, "HTTP/1.1 413"},
      {"POST /api/echo HTTP/1.1\r\nHost: " + self() + tokenLine() + "\r\nContent-Type: application/json\r\n" +
           length + body,
       "HTTP/1.1 413"},
      {"GET /api/count HTTP/1.1\r\nHost: " + self() + tokenLine() + "\r\n\r\n", "HTTP/1.1 204"},
  };
  connection c(srv->port());
  for (const Step& st : steps) {
    std::string answer = c.ask(st.request);
    EXPECT_EQ(answer.rfind(st.status, 0), 0u) << st.request.substr(0, 40) << " -> " << answer.substr(0, 200);
  }
  // Three bodies carried the hidden count request, one in the refused POST and two in the steps. A
  // count of 1 means that just the final, openly sent request ran.
  EXPECT_EQ(counted, 1);
}

TEST_F(ServerHttp, BodiesThroughTheRouteCap) {
  const char* tooLarge = R"({"error":"too large","message":"The request is too large"})";
  // The text {"lang":"kn"} is 13 bytes, so 51 blanks bring it to exactly 64, which passes, and 52
  // bring it to 65, which gives 413. Blanks count towards the cap although JSON ignores them.
  // Field names match in any case, as the LANG row shows.
  struct Case {
    std::string body;
    int status;
    const char* answer;
  } cases[] = {
      {R"({"lang":"kn","on":false})", 200, R"({"lang":"kn","method":"POST","on":false})"},
      {R"({"LANG":"hi","On":true})", 200, R"({"lang":"hi","method":"POST","on":true})"},
      {R"({"lang":"kn"})", 200, R"({"lang":"kn","method":"POST","on":null})"},
      {R"({"lang":"kn"})" + std::string(64 - 13, ' '), 200, R"({"lang":"kn","method":"POST","on":null})"},
      {R"({"lang":"kn"})" + std::string(65 - 13, ' '), 413, tooLarge},
      {std::string(1 << 20, '{'), 413, tooLarge},
      {R"({"lang":)", 200, R"({"lang":"","method":"POST","on":null})"},
  };
  auto c = client();
  for (const Case& k : cases) {
    auto r = c.Post("/api/echo", k.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    // JSON answers end with a line break, the error as well as the echo.
    EXPECT_EQ(r->body, std::string(k.answer) + "\n") << k.body.substr(0, 80);
  }
  // In chunks.
  std::string got = exchange(srv->port(), "POST /api/echo HTTP/1.1\r\nHost: " + self() + tokenLine() +
                                              "\r\nContent-Type: application/json"
                                              "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                              "8\r\n{\"lang\":\r\n5\r\n\"te\"}\r\n0\r\n\r\n");
  // The chunks are 8 and 5 bytes and split the JSON after the colon, so the route must receive
  // them joined, as one body of 13 bytes.
  EXPECT_NE(got.find(R"({"lang":"te","method":"POST","on":null})"), std::string::npos) << got;
  // A POST with no length has no body, and is answered at once.
  got = exchange(srv->port(), "POST /api/echo HTTP/1.1\r\nHost: " + self() + tokenLine() +
                                  "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
  // The empty body decodes like broken JSON, with an empty lang and a null on.
  EXPECT_NE(got.find(R"({"lang":"","method":"POST","on":null})"), std::string::npos) << got;
}

TEST_F(ServerHttp, FailingHandlerTellsNothing) {
  auto r = client().Get("/api/throws");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "");
  // Headers are searched too, because httplib's default handling of an exception can put its text
  // into a response header.
  for (const auto& [k, v] : r->headers) EXPECT_EQ(v.find("private"), std::string::npos) << k;
}

TEST_F(ServerHttp, EmbeddedFiles) {
  // These two texts repeat what SetUp compresses into the tree and must be changed together with
  // it.
  const std::string index = "<h1>QOLU</h1>";
  const std::string kn = "\u0C95\u0CA8\u0CCD\u0CA8\u0CA1\n";
  struct Case {
    // Backslashes, plain or percent-encoded, count as slashes, and going up stops at the root:
    // /dict\..\..\index.html leaves dict with its first .. and stays at the root with the second,
    // giving index.html.
    const char* path;
    bool gzip;  // the request's Accept-Encoding holds gzip
    int status;
    // The type follows the requested name and not the stored one, so the .z has no part in it.
    // Extensions match by exact case, which leaves logo.PNG as plain bytes.
    const char* type;
    // A client that accepts gzip must get the stored bytes untouched; any other client gets them
    // decompressed. The traineddata file is a .gz by its own name, so it goes out as it is and
    // without a Content-Encoding.
    std::string body;
    const char* encoding;  // expected Content-Encoding, "" for none
    // True even for the 500 row, since the file was found; the 404 answers carry no Cache-Control.
    bool noCache;
  } cases[] = {
      {"/", false, 200, "text/html; charset=utf-8", index, "", true},
      {"/index.html", false, 200, "text/html; charset=utf-8", index, "", true},
      {"/", true, 200, "text/html; charset=utf-8", tree["index.html.z"], "gzip", true},
      {"/dict/kn.txt", true, 200, "text/plain; charset=utf-8", tree["dict/kn.txt.z"], "gzip", true},
      {"/dict/kn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      {"/big.txt", false, 200, "text/plain; charset=utf-8", bigText, "", true},
      {"/ocr/lang/kan.traineddata.gz", true, 200, "application/gzip", tree["ocr/lang/kan.traineddata.gz"], "",
       true},
      {"/app-icon.png", false, 200, "image/png", "\x89PNG", "", true},
      {"/logo.PNG", false, 200, "application/octet-stream", "png bytes", "", true},
      {"/missing.js", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      {"/dict/kn.txt.z.z", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      // Path cleaning: never above the root, whatever the spelling.
      {"/../../x", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      {"/../../dict/kn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      {"/%2e%2e/%2E%2E/dict/kn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      {"//dict///kn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      {"/dict/./x/../kn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      {"/dict\\..\\..\\index.html", false, 200, "text/html; charset=utf-8", index, "", true},
      {"/dict%5ckn.txt", false, 200, "text/plain; charset=utf-8", kn, "", true},
      // The phone's page belongs to the pairing server, however the path is spelt.
      {"/phone.html", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      {"//phone.html", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      {"/x/../phone.html", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      {"/%70hone.html", false, 404, "text/plain; charset=utf-8", "404 page not found", "", false},
      // A stored file that is not gzip: as stored to a gzip client, 500 with no body otherwise.
      {"/broken.js", true, 200, "text/javascript; charset=utf-8", "not gzip at all", "gzip", true},
      {"/broken.js", false, 500, "text/javascript; charset=utf-8", "", "", true},
  };
  auto c = client();
  for (const Case& k : cases) {
    httplib::Headers h;
    // Gzip stands second and has a quality value, so the server must find it inside the list and
    // not compare the whole header.
    if (k.gzip) h.emplace("Accept-Encoding", "deflate, gzip;q=1.0");
    auto r = c.Get(k.path, h);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
    EXPECT_EQ(r->get_header_value_count("Content-Type"), 1u) << k.path;
    // Compared inside EXPECT_TRUE so that a failure prints a size and not hundreds of kilobytes or
    // binary data.
    EXPECT_TRUE(r->body == k.body) << k.path << " got " << r->body.size() << " bytes";
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.encoding) << k.path;
    EXPECT_EQ(r->has_header("Cache-Control"), k.noCache) << k.path;
    if (k.noCache) {
      EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache") << k.path;
    }
  }
}

TEST_F(ServerHttp, InstalledFontStandsInForMissingFontFile) {
  std::vector<std::string> asked;
  // The font source runs on a server thread while the test thread owns the list, so both sides
  // take this lock.
  std::mutex askedLock;
  server::setFontSource([&](std::string_view name) -> std::optional<std::string> {
    std::lock_guard lk(askedLock);
    asked.emplace_back(name);
    if (name == "fonts/t001-400.woff2") return std::string("ttf bytes");
    return std::nullopt;
  });
  auto c = client();
  auto r = c.Get("/fonts/t001-400.woff2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ttf bytes");
  // The type describes the bytes handed over, although the requested name ends in .woff2.
  EXPECT_EQ(r->get_header_value("Content-Type"), "font/ttf");
  EXPECT_FALSE(r->has_header("Cache-Control"));
  auto other = c.Get("/fonts/t999-400.woff2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  // Only names under fonts/ are asked about.
  ASSERT_TRUE(c.Get("/nofont.woff2"));
  std::lock_guard lk(askedLock);
  // The exact list shows that each missing font was asked about once, under its path without the
  // leading slash. The order is fixed because each request ends before the next begins.
  EXPECT_EQ(asked, (std::vector<std::string>{"fonts/t001-400.woff2", "fonts/t999-400.woff2"}));
}

TEST(ServerStart, TakenPortMovesToAFreeOne) {
  // Whoever holds 47821 (here a listener that allows port sharing, as httplib's own default
  // does), the server must not share it.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  // Set before bind, as it must be to take effect. Linux lets sockets share a port when each has
  // set SO_REUSEPORT, so a server that set it too would bind here and fail the test.
  setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server::kDefaultPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool held = bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(holder, 4) == 0;
  // If another program holds it already, the port is just as taken.
  std::string error;
  // Starting directly on a given port does not look for another: it returns null and fills error.
  // Moving to a free port is what startLocal does further down.
  auto direct = server::listening::start(server::localHandler(), server::kDefaultPort, error);
  EXPECT_FALSE(direct) << "bound a port that is in use (held by this test: " << held << ")";
  EXPECT_FALSE(error.empty());

  // mkdtemp needs a writable string ending in six X characters and replaces them in place, hence
  // the named string and data().
  std::string tmpl = (std::filesystem::temp_directory_path() / "qolu-token-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  // An empty result means success. This call picks the port, makes the token and writes its file,
  // so localPort and the token are read after it.
  ASSERT_EQ(server::startLocal(server::localHandler(), dir), "");
  int port = server::localPort;
  EXPECT_NE(port, server::kDefaultPort);
  EXPECT_GT(port, 0);
  // The token asked for is this start's, left in the folder for this user alone.
  const std::string token = server::readTokenFile(dir);
  EXPECT_EQ(token, server::localToken());
  EXPECT_EQ(token.size(), 64u);
  // Masked to the permission bits and compared exactly, so any right for group or others, or a
  // missing one for the owner, fails.
  EXPECT_EQ(std::filesystem::status(dir / server::kTokenFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  httplib::Client c("127.0.0.1", port);
  // Sent before the default headers are set, so this request has no token and shows that start-up
  // turns the guard on.
  auto refused = c.Get("/api/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // The program's own tree, as built: the main page, stored gzipped and given out decompressed.
  c.set_default_headers({{server::kTokenHeader, token}});
  auto r = c.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r->body.find("<title>QOLU by Vant Sila</title>"), std::string::npos);
  EXPECT_NE(r->body.find("desktop.js"), std::string::npos);
  // Held until now because startLocal has to find the default port still taken.
  close(holder);
  std::filesystem::remove_all(dir);
}

}  // namespace
