// Phone pairing as the main window and a phone meet it: the address ranking over a given list of
// interfaces, the pairing server (bound to 127.0.0.1 here, never to a network address), its code
// check, photo and text uploads, and the events the pages receive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <latch>
#include <map>
#include <thread>

#include "raw_socket.h"
#include "state/state.h"
#include "server/assets.h"
#include "server/events.h"
#include "server/json.h"
#include "server/pairing.h"
#include "server/server.h"
#include "test_token.h"

namespace {

using namespace std::chrono_literals;
using server::netInterface;

// A refused code is answered in two shapes: page paths such as /phone get this plain sentence,
// while /api/phone/ paths get the JSON line with its closing newline. The tests compare whole
// bodies, so the punctuation and that newline count.
const std::string expiredPage = "This pairing code has expired. Scan the new QR code on your computer.";
const std::string expiredJSON = "{\"error\":\"expired\"}\n";
const std::string notAnImage = "{\"error\":\"not an image\"}\n";
// This and kIdlePage replace expiredPage once a pairing has ended by itself: this one after too
// many wrong codes, the other after the idle time ran out.
const std::string kStoppedPage = "Too many wrong codes: pairing stopped. Start pairing again.";
const std::string kIdlePage = "Pairing expired. Start pairing again.";

// The first bytes of each raster kind, then `size` bytes in all (at least the signature).
const std::string pngSig("\x89PNG\r\n\x1a\n", 8);
const std::string jpegSig = "\xff\xd8\xff\xe0";
std::string png(std::string tail = "") { return pngSig + tail; }
// The size must be at least 8, the length of pngSig: the subtraction is unsigned, so a smaller
// size would wrap round to a huge count and std::string would throw. Size 40 gives the 8 signature
// bytes and 32 times 'x'.
std::string pngOfSize(std::size_t size) { return pngSig + std::string(size - pngSig.size(), 'x'); }
const std::string okJSON = "{\"ok\":true}\n";

netInterface net(std::string name, std::vector<std::string> addresses, bool up = true,
                 bool loopback = false) {
  return {std::move(name), up, loopback, std::move(addresses)};
}

// ---- ranking ----

TEST(LanAddresses, WifiBeatsVirtualEthernet) {
  // The virtual adapter comes first in the list, so a ranking that merely kept the walk order
  // would fail here. Both addresses are private ones, which leaves the interface name to make the
  // difference between 15 and 1.
  auto got =
      server::scoreLanAddresses({net("vEthernet (WSL)", {"172.20.0.1"}), net("Wi-Fi", {"192.168.1.20"})});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ip, "192.168.1.20");
  EXPECT_EQ(got[0].score, 15);
  EXPECT_EQ(got[1].ip, "172.20.0.1");
  EXPECT_EQ(got[1].score, 1);
}

TEST(LanAddresses, WalkFilterScoreAndOrder) {
  struct Case {
    const char* what;
    std::vector<netInterface> walk;
    // The complete answer in its expected order. Addresses that must be filtered out are simply
    // absent, and an empty list means that nothing in the walk was usable.
    std::vector<std::string> best;
    // clang-format off
  } cases[] = {
      {"equal scores keep the walk order",
       {net("eth0", {"10.9.0.1"}), net("eth1", {"10.0.0.1"}), net("eth2", {"10.5.0.1"})},
       {"10.9.0.1", "10.0.0.1", "10.5.0.1"}},
      // clang-format on
      {"equal scores from different rules keep the walk order too",
       {net("eth0", {"100.64.1.1"}), net("wlan0", {"172.16.0.2"}), net("Ethernet", {"192.168.0.2"}),
        net("vEthernet (Default Switch)", {"10.0.0.1"})},
       {"172.16.0.2", "192.168.0.2", "100.64.1.1", "10.0.0.1"}},
      {"loopback, down, link-local and IPv6-only are skipped",
       {net("lo", {"127.0.0.1", "192.168.5.5"}, true, true), net("Ethernet", {"192.168.7.7"}, false),
        net("Ethernet 2", {"169.254.10.20", "fe80::1%3"}), net("Ethernet 3", {"2001:db8::1", "::1"})},
       {}},
      {"IPv4-in-IPv6 is taken in dotted form, a link-local one is not",
       {net("eth0", {"::ffff:192.168.0.7", "::FFFF:169.254.0.1", "0:0:0:0:0:ffff:a00:1", "::10.1.1.1"})},
       {"192.168.0.7", "10.0.0.1"}},
      {"names are matched whatever their case; any 172 counts as private",
       {net("DOCKER0", {"192.168.65.3"}), net("Wireless LAN", {"172.200.1.1"}),
        net("VMware Network Adapter", {"10.1.1.1"}), net("Bluetooth PAN", {"203.0.113.4"}),
        net("eth0", {"10.1.2.3"})},
       {"172.200.1.1", "10.1.2.3", "192.168.65.3", "10.1.1.1", "203.0.113.4"}},
      {"a name both wireless and virtual takes both",
       {net("Hyper-V WiFi", {"203.0.113.8"}), net("x", {"203.0.113.9"})},
       {"203.0.113.9", "203.0.113.8"}},
      {"not addresses",
       {net("eth0", {"", "192.168.1", "192.168.1.256", "01.2.3.4", "1:2:3:4:5:6:7:8:9"})},
       {}},
  };
  // Comparing whole vectors checks the filter, the score and the order at once: an extra address,
  // a missing one or two swapped ones all fail, and the name of the case is printed.
  for (const Case& c : cases) EXPECT_EQ(server::lanAddresses(c.walk), c.best) << c.what;
}

TEST(LanAddresses, Ipv4Text) {
  struct Case {
    const char* address;
    const char* ip;  // nullptr: not an IPv4 address in any form
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"0.0.0.0", "0.0.0.0"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::ffff:c0a8:114", "192.168.1.20"},
      {"0:0:0:0:0:ffff:192.168.1.20", "192.168.1.20"},
      {"::ffff:1.2.3", nullptr},
      {"::ffff:1.2.3.4:5", nullptr},
      {"1::ffff:1.2.3.4", nullptr},
      {"::1.2.3.4", nullptr},  // the old compatible form is no IPv4 address
      {"1.2.3.4::", nullptr},
      {":::ffff:1.2.3.4", nullptr},
      {"1::2::3", nullptr},
      {"12345::1", nullptr},
      {"1.2.3.4 ", nullptr},
      {"1.2.3.04", nullptr},
  };
  // The mapped form may carry its last 32 bits in hex: in ::ffff:c0a8:114 the group c0a8 is 192
  // and 168, and 114 stands for 0114, which is 1 and 20, so the result is 192.168.1.20.
  for (const Case& c : cases) {
    std::optional<std::string> got = server::ipv4Text(c.address);
    if (c.ip) {
      EXPECT_EQ(got, std::optional<std::string>(c.ip)) << c.address;
    } else {
      // The message dereferences got, which is fine because gtest evaluates streamed operands just
      // when the check fails, and it fails only if got holds a value.
      EXPECT_FALSE(got) << c.address << " gave " << *got;
    }
  }
}

// The system's own list is only read, never used to reach anything.
TEST(LanAddresses, SystemWalkFlagsTheLoopbackInterface) {
  std::vector<netInterface> walk = server::systemInterfaces();
  // The interface is found by its address rather than its name, so the test doesn't depend on what
  // the system calls it.
  auto lo = std::find_if(walk.begin(), walk.end(), [](const netInterface& i) {
    return std::find(i.addresses.begin(), i.addresses.end(), "127.0.0.1") != i.addresses.end();
  });
  // This has to be an ASSERT: with no match lo is the end iterator, and the checks below would
  // dereference it.
  ASSERT_NE(lo, walk.end()) << walk.size() << " interfaces, none with 127.0.0.1";
  EXPECT_TRUE(lo->loopback);
  EXPECT_TRUE(lo->up);
  // A machine with no usable network gives an empty list here, and the loop then passes without
  // checking anything.
  for (const std::string& ip : server::lanAddresses(walk)) {
    EXPECT_FALSE(ip.starts_with("127.")) << ip;
    EXPECT_FALSE(ip.starts_with("169.254.")) << ip;
  }
}

// ---- the servers ----

// An event stream of the local server, read on a thread of its own until the reader goes.
struct eventReader {
  // Guards text, which the reader thread appends to while the test thread searches it. The stop
  // flag is atomic and is read without this lock.
  std::mutex m;
  std::condition_variable arrived;
  std::string text;
  std::atomic<bool> stop{false};
  std::thread t;

  explicit eventReader(int port) {
    t = std::thread([this, port] {
      httplib::Client c = testing_http::tokenClient(port);
      // Get blocks for the life of the stream and calls the lambda for each piece that arrives. A
      // piece may end in the middle of an event, so the pieces are simply joined in text and taken
      // apart later.
      c.Get("/api/events", [this](const char* data, std::size_t n) {
        {
          std::lock_guard lk(m);
          text.append(data, n);
        }
        arrived.notify_all();
        // Returning false makes httplib give up the request, which lets Get return and the thread
        // end.
        return !stop.load();
      });
    });
  }
  // The stop flag is looked at just when data arrives, so join waits for the next piece the server
  // sends. That is why tests with a reader first set the keep interval to 50ms; with the usual 15s
  // the end of the test could take that long.
  ~eventReader() {
    stop = true;
    t.join();
  }
  bool waitFor(const std::string& part) {
    // The predicate is tested before waiting and searches everything received so far, so an event
    // that came before this call isn't missed. The reverse also holds: a part that has occurred
    // once matches at once on later calls.
    std::unique_lock lk(m);
    return arrived.wait_for(lk, 20s, [&] { return text.find(part) != std::string::npos; });
  }
  std::vector<std::string> events() {
    std::lock_guard lk(m);
    std::vector<std::string> out;
    // A payload runs from behind "data: ", six characters, to the next blank line. Comment lines
    // of the stream such as ": hi" lack that prefix and are left out. A payload that itself held
    // "data: " would be counted twice.
    for (std::size_t at = text.find("data: "); at != std::string::npos; at = text.find("data: ", at + 1))
      out.push_back(text.substr(at + 6, text.find("\n\n", at) - at - 6));
    return out;
  }
};

// A port nothing listens on at the moment.
int freePort() {
  // Port 0 from the zeroed address lets the system pick a port, and getsockname reads back which
  // one. The socket is closed before returning, so nothing reserves the port: another process
  // could take it before the caller does.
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

// The port and code of a pairing answer's address.
struct paired {
  // Port 0 with an empty code means that no address could be read, as after a refused pairing
  // whose answer has no url.
  int port = 0;
  std::string code;
};
paired parse(const std::string& url) {
  paired p;
  std::size_t colon = url.rfind(':'), path = url.find("/phone?c=");
  if (colon == std::string::npos || path == std::string::npos || path < colon) return p;
  // An address without a port would leave the colon of http: as the last one, and std::stoi would
  // throw on the text behind it.
  p.port = std::stoi(url.substr(colon + 1, path - colon - 1));
  p.code = url.substr(path + 9);
  return p;
}

std::string newestPhotoId() {
  // The lock is taken in here, so tests call this before they lock stateLock themselves. New
  // photos are at the back of order; an empty string means that none is waiting.
  std::lock_guard lk(app::stateLock);
  return server::phoneImages.order.empty() ? "" : server::phoneImages.order.back();
}

// Each case gets a local server for the main window's side, while the pairing server starts when a
// case first pairs. The asset source and the pairing place both hold lambdas that capture this
// fixture, so they must be withdrawn before it is destroyed.
struct PhonePairing : testing::Test {
  // clang-format off
  std::map<std::string, std::string, std::less<>> tree = {
      {"phone.html", "<p>phone page</p>"},
      {"app-icon.png", std::string("\x89PNG\r\n\x1a\nicon", 12)},
      {"i18n.js",      "const QoluI18n = {};"},
  };
  // clang-format on
  std::vector<netInterface> walk = {net("Wi-Fi", {"192.168.1.20"}), net("vEthernet (WSL)", {"172.20.0.1"})};
  // Guards walk, which a request thread of the local server may read through the interfaces
  // callback while a test replaces it.
  std::mutex walkLock;
  std::unique_ptr<server::listening> local;

  server::pairingPlace place(int port = 0) {
    server::pairingPlace s;
    s.host = "127.0.0.1";
    s.port = port;
    // The callback returns a copy made under the lock, so the ranking works on a fixed list even
    // if the test changes walk meanwhile. It reads walk at each call, so a change takes effect at
    // the next pairing without a new place.
    s.interfaces = [this] {
      std::lock_guard lk(walkLock);
      return walk;
    };
    return s;
  }

  void SetUp() override {
    // The views handed out point into the strings of tree, so an entry must stay unchanged while a
    // server may be sending it. The transparent std::less<> lets find take the string_view without
    // building a string; an unknown name gives an empty view.
    server::setAssetSource([this](std::string_view name) {
      auto it = tree.find(name);
      return it == tree.end() ? std::string_view() : std::string_view(it->second);
    });
    // The pairing state is global to the process, and cases count on a fresh start: one expects
    // lanPort 0 and an empty pairCode, others that no photo is waiting.
    server::resetPairing();
    server::setPairingPlace(place());
    server::router r = server::localHandler();
    // The pairing routes have to be added before the router is moved into the server below.
    server::addPairingAPI(r);
    std::string error;
    local = server::listening::start(std::move(r), 0, error, testing_http::tokenPlace());
    ASSERT_TRUE(local) << error;
  }
  void TearDown() override {
    // The local server goes first, then the callbacks into this fixture are replaced. A reader
    // declared in a test body has been joined by then, while its server and the short keep
    // interval were still in place.
    local.reset();
    server::resetPairing();
    server::setPairingPlace({});
    server::setAssetSource(nullptr);
    // The interval is shared by the whole process, so a value shortened by one case would
    // otherwise carry over into the next.
    server::setKeepInterval(15s);
  }

  // Pairs and checks that the answer names one of this machine's (given) addresses.
  paired pair() {
    // This calls the pairing function directly, without a request to the local server. A failure
    // is recorded but doesn't stop the case; the caller then gets port 0 and its own requests
    // fail.
    nlohmann::json a = server::phonePair();
    EXPECT_EQ(a.value("ok", false), true) << a.dump();
    paired p = parse(a.value("url", ""));
    EXPECT_EQ(p.code, a.value("code", "")) << a.dump();
    return p;
  }
  httplib::Client phone(const paired& p) { return httplib::Client("127.0.0.1", p.port); }
  httplib::Client page() { return testing_http::tokenClient(local->port()); }
  // The code is passed apart from the pairing, so a test can send a stale or made-up code to the
  // right port.
  httplib::Result post(const paired& p, const std::string& path, const std::string& body, const char* type,
                       const std::string& code) {
    return phone(p).Post((path + "?c=" + code).c_str(), body, type);
  }
  httplib::Result fetchPhoto(const std::string& id) {
    return page().Get(("/api/phone/img?id=" + id).c_str());
  }
};

TEST_F(PhonePairing, AnswerNamesEveryAddressAndThePhoneGetsItsPage) {
  nlohmann::json a = server::phonePair();
  ASSERT_EQ(a.value("ok", false), true) << a.dump();
  const std::string code = a.value("code", "");
  // Each hex digit carries 4 bits: 16 of them make the 64.
  ASSERT_EQ(code.size(), 16u);  // 64 bits
  EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos) << code;
  int port;
  {
    // The lock is held for this block alone. A request handler that needs the same state would
    // wait for it, so it must be free before the requests below are sent.
    std::lock_guard lk(app::stateLock);
    port = server::lanPort;
    EXPECT_EQ(server::pairCode, code);
  }
  const std::string p = std::to_string(port);
  // The best ranked address becomes url and the remaining ones go to others in rank order, all
  // with the same port and code.
  EXPECT_EQ(a["url"], "http://192.168.1.20:" + p + "/phone?c=" + code);
  EXPECT_EQ(a["others"], nlohmann::json::array({"http://172.20.0.1:" + p + "/phone?c=" + code}));

  paired pp{port, code};
  for (const char* path : {"/phone?c=", "/?c="}) {
    auto r = phone(pp).Get((path + code).c_str());
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body, "<p>phone page</p>") << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << path;
  }
  // The main window's pages are never framed either.
  for (const char* path : {"/app-icon.png", "/missing.html"}) {
    auto r = page().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << path;
  }
  auto icon = phone(pp).Get("/app-icon.png");  // no code: the page's icon shows even on the refusal
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->body, tree["app-icon.png"]);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
  auto texts = phone(pp).Get("/i18n.js");  // the page's interface texts, without a code too
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->status, 200);
  EXPECT_EQ(texts->body, tree["i18n.js"]);
  auto local = phone(pp).Get("/desktop.js");  // and nothing else of the main window's
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 403);

  // With the right code an unknown path is a 404, without one it is a 403. The code is judged
  // first, so a client without it can't tell which paths exist.
  auto other = phone(pp).Get(("/phone.html?c=" + code).c_str());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  EXPECT_EQ(other->body, "404 page not found");
  auto otherNoCode = phone(pp).Get("/phone.html");
  ASSERT_TRUE(otherNoCode);
  EXPECT_EQ(otherNoCode->status, 403);
  EXPECT_EQ(otherNoCode->body, expiredJSON);

  // One address: "others" is an empty list; the server stays on its port.
  {
    std::lock_guard lk(walkLock);
    walk = {net("Ethernet", {"10.0.0.8"})};
  }
  nlohmann::json b = server::phonePair();
  // The field has to be an empty array; a null or a missing field would not compare equal.
  EXPECT_EQ(b["others"], nlohmann::json::array());
  EXPECT_EQ(parse(b.value("url", "")).port, port);
}

TEST_F(PhonePairing, NoNetworkStartsNothing) {
  {
    std::lock_guard lk(walkLock);
    // Both interfaces are up but neither counts: one is loopback, the other has a link-local
    // address.
    walk = {net("lo", {"127.0.0.1"}, true, true), net("Ethernet", {"169.254.1.1"})};
  }
  // Through the local server, as the main window asks.
  auto r = page().Post("/api/phone/pair", "{}", "application/json");
  ASSERT_TRUE(r);
  // The refusal is an ordinary answer with status 200; the page tells it from a success by ok and
  // reason.
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"ok\":false,\"reason\":\"no-network\"}\n");
  std::lock_guard lk(app::stateLock);
  EXPECT_EQ(server::lanPort, 0);
  EXPECT_EQ(server::pairCode, "");
}

TEST_F(PhonePairing, TakenPortGivesAFreeOne) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The socket keeps listening until the end of the case, on the same host address the pairing
  // server uses, so the bind to the wanted port fails.
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  server::setPairingPlace(place(port));

  paired p = pair();
  EXPECT_NE(p.port, port);
  EXPECT_GT(p.port, 0);
  auto r = phone(p).Get(("/phone?c=" + p.code).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  close(taken);
}

TEST_F(PhonePairing, FailedListenIsToldAndTriedAgain) {
  server::pairingPlace unbindable = place();
  unbindable.host = "192.0.2.1";  // a documentation address no machine here holds: bind fails
  server::setPairingPlace(unbindable);
  EXPECT_EQ(server::phonePair(), (nlohmann::json{{"ok", false}, {"reason", "listen"}}));
  {
    std::lock_guard lk(app::stateLock);
    // A failed start must leave no port behind, as a port set here would look like a running
    // server; the second pairing below has to try to listen again.
    EXPECT_EQ(server::lanPort, 0);
  }
  server::setPairingPlace(place());
  paired p = pair();
  auto r = phone(p).Get(("/phone?c=" + p.code).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(PhonePairing, SecondPairingExpiresTheFirstCode) {
  server::pairingPlace lenient = place();
  // Each code in the list is sent six times: two pages, three posts and one GET. With four
  // non-empty codes that makes 24 guesses, more than the 20 allowed by default, and the pairing
  // would end before the last check.
  lenient.wrongCodesPerMinute = 1000;  // this case sends many wrong codes on purpose
  server::setPairingPlace(lenient);
  paired first = pair();
  paired second = pair();
  ASSERT_EQ(first.port, second.port);
  ASSERT_NE(first.code, second.code);
  // The list covers the replaced code, no code, a prefix of the current one and the current one
  // with a digit too many, so neither a prefix match in one direction nor in the other would pass.
  std::vector<std::string> wrong = {first.code, "", second.code.substr(0, 7), second.code + "0"};
  std::string upper = second.code;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // A code made of digits alone equals its upper-case form and would rightly be accepted, so it is
  // left out then.
  if (upper != second.code) wrong.push_back(upper);  // the code is matched exactly, case included

  for (const std::string& code : wrong) {
    for (const char* path : {"/phone", "/"}) {
      auto r = phone(first).Get((std::string(path) + "?c=" + code).c_str());
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << path << " " << code;
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r->body, expiredPage);
    }
    for (const char* path : {"/api/phone/image", "/api/phone/text", "/api/phone/hello"}) {
      auto r = post(first, path, "{\"text\":\"x\"}", "image/png", code);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << path << " " << code;
      EXPECT_EQ(r->body, expiredJSON) << path;
    }
    // The code is checked before the method.
    auto get = phone(first).Get(("/api/phone/text?c=" + code).c_str());
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 403);
    EXPECT_EQ(get->body, expiredJSON);
  }
  EXPECT_EQ(newestPhotoId(), "");  // nothing of the refused uploads was kept
  auto r = phone(second).Get(("/phone?c=" + second.code).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(PhonePairing, UploadsAndTheirAnswers) {
  paired p = pair();
  // An upload has to pass twice: the declared type must be one of the accepted ones, and the bytes
  // must start like a raster image. The type kept comes from the bytes: PNG bytes sent as
  // image/webp are stored as image/png, while the same bytes sent as image/svg+xml get a 415.
  struct Case {
    const char* what;
    std::string contentType;
    // Bodies with zero bytes are built with an explicit length, since std::string would stop at
    // the first zero. The literal is split after \x18 because the f of ftyp is a hex digit and
    // would be read as part of the escape.
    std::string body;
    int status;
    std::string answer;
    std::string storedType;  // "" when nothing is stored
  } cases[] = {
      // clang-format off
      {"parameters after ; are dropped", "image/jpeg; x=y", jpegSig + "jpeg", 200, okJSON, "image/jpeg"},
      {"the declared type in any case", "Image/PNG", png("p"), 200, okJSON, "image/png"},
      {"image/jpg as some phones say", "image/jpg", jpegSig, 200, okJSON, "image/jpeg"},
      {"the bytes name the type kept", "image/webp", png("p"), 200, okJSON, "image/png"},
      {"GIF", "image/gif", "GIF89a....", 200, okJSON, "image/gif"},
      {"GIF 87", "image/gif", "GIF87a....", 200, okJSON, "image/gif"},
      {"WebP", "image/webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 200, okJSON, "image/webp"},
      {"HEIC", "image/heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), 200, okJSON, "image/heic"},
      {"HEIF", "image/heif", std::string("\0\0\0\x18" "ftypmif1\0\0\0\0", 16), 200, okJSON, "image/heif"},
      {"an HEIC sequence", "image/heic-sequence", std::string("\0\0\0\x18" "ftyphevc", 12), 200, okJSON, "image/heif"},
      {"SVG with a script", "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>", 415, notAnImage, ""},
      {"SVG type, PNG bytes", "image/svg+xml", png("p"), 415, notAnImage, ""},
      {"a list of types", "image/x, text/html", png("p"), 415, notAnImage, ""},
      {"another image type", "image/x-icon", png("p"), 415, notAnImage, ""},
      {"a page in PNG's name", "image/png", "<html><script>alert(1)</script>", 415, notAnImage, ""},
      {"no type", "application/octet-stream", jpegSig, 415, notAnImage, ""},
      {"RIFF but no WebP", "image/webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 415, notAnImage, ""},
      {"a video's ftyp", "image/heic", std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), 415, notAnImage, ""},
      {"a signature cut short", "image/png", pngSig.substr(0, 7), 415, notAnImage, ""},
      {"an empty body", "image/png", "", 415, notAnImage, ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The newest id before the upload is the yardstick: a refused upload must leave it as it was,
    // an accepted one must change it.
    const std::string before = newestPhotoId();
    auto r = post(p, "/api/phone/image", c.body, c.contentType.c_str(), p.code);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.answer) << c.what;
    const std::string id = newestPhotoId();
    if (c.storedType.empty()) {
      EXPECT_EQ(id, before) << c.what;
      continue;
    }
    ASSERT_NE(id, before) << c.what;
    EXPECT_EQ(id.size(), 12u);
    auto got = fetchPhoto(id);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->status, 200) << c.what;
    EXPECT_EQ(got->get_header_value("Content-Type"), c.storedType) << c.what;
    // These two headers guard the main window's origin: the browser keeps to the stated type, and
    // a photo opened as a document runs no scripts.
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    EXPECT_EQ(got->get_header_value("Content-Security-Policy"), "sandbox") << c.what;
    EXPECT_EQ(got->body, c.body) << c.what;
    auto again = fetchPhoto(id);  // a photo is handed out once
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 404) << c.what;
    EXPECT_EQ(again->body, "404 page not found");
  }

  // The upload paths take POST only.
  for (const char* path : {"/api/phone/image", "/api/phone/text"}) {
    auto r = phone(p).Get((std::string(path) + "?c=" + p.code).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, "404 page not found") << path;
    // Even with the right code another method gets a 404, the same answer as for a path that
    // doesn't exist.
    auto put = phone(p).Put((std::string(path) + "?c=" + p.code).c_str(), png(), "image/png");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 404) << path;
  }
  auto unknown = fetchPhoto("000000000000");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(PhonePairing, OverlongPhotoIsRefusedAndNothingKept) {
  paired p = pair();
  std::string big(server::kPhotoBody + 1, '\0');
  // The division breaks the period of 256 that i * 7 alone would have: byte 0 is 0, and byte 256
  // is 1792 + 1, which is 1 in a char. A body with a block lost, doubled or moved would therefore
  // differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  // The signature overwrites the first four bytes, so the length stays one over the cap and size
  // alone is the ground for the refusal.
  big.replace(0, jpegSig.size(), jpegSig);
  auto r = post(p, "/api/phone/image", big, "image/jpeg", p.code);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(r->body, "{\"error\":\"too large\",\"message\":\"The photo is too large to send\"}\n");
  EXPECT_EQ(newestPhotoId(), "");
  // A photo of exactly the cap is taken whole.
  big.pop_back();
  big[100] = char(big[100] ^ 1);
  ASSERT_EQ(post(p, "/api/phone/image", big, "image/jpeg", p.code)->status, 200);
  auto got = fetchPhoto(newestPhotoId());
  ASSERT_TRUE(got);
  // EXPECT_TRUE keeps a mismatch from printing two whole photos, as EXPECT_EQ would.
  EXPECT_TRUE(got->body == big);
}

TEST_F(PhonePairing, UnfetchedPhotosAreBoundedOldestFirst) {
  paired p = pair();
  std::vector<std::string> ids;
  // One more than the 32 that are kept: photo 0 must be gone at the end and photo 1 must still be
  // there.
  for (int i = 0; i < 33; ++i) {
    auto r = post(p, "/api/phone/image", png("photo " + std::to_string(i)), "image/png", p.code);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    ids.push_back(newestPhotoId());
  }
  {
    std::lock_guard lk(app::stateLock);
    // The order, the bytes and the types are three containers for the same photos, so dropping one
    // has to remove it from all three.
    EXPECT_EQ(server::phoneImages.order.size(), 32u);
    EXPECT_EQ(server::phoneImages.bytes.size(), 32u);
    EXPECT_EQ(server::phoneImages.types.size(), 32u);
  }
  EXPECT_EQ(fetchPhoto(ids[0])->status, 404);
  EXPECT_EQ(fetchPhoto(ids[1])->body, png("photo 1"));
  EXPECT_EQ(fetchPhoto(ids[32])->body, png("photo 32"));

  // The byte bound, made small here: older photos go until the new one fits; a photo larger than
  // the whole bound still stays, alone.
  server::resetPairing();
  server::pairingPlace small = place();
  small.maxPhotoBytes = 100;
  server::setPairingPlace(small);
  p = pair();
  ids.clear();
  // Against the bound of 100 the sums run 40, 80, 100, then 140, so the first 40 goes and 100
  // remain. The 150 drives out everything before it and stays alone above the bound.
  for (std::size_t size : {40, 40, 20, 40, 150}) {
    auto r = post(p, "/api/phone/image", pngOfSize(size), "image/png", p.code);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    ids.push_back(newestPhotoId());
    // The lock comes after newestPhotoId, which takes it as well. The running total must match a
    // fresh sum after each upload, or the bound would drift.
    std::lock_guard lk(app::stateLock);
    std::size_t sum = 0;
    for (auto& [id, bytes] : server::phoneImages.bytes) sum += bytes.size();
    EXPECT_EQ(server::phoneImages.total, sum);
    EXPECT_LE(sum, size == 150 ? 150u : 100u);
  }
  {
    std::lock_guard lk(app::stateLock);
    EXPECT_EQ(server::phoneImages.order, std::deque<std::string>{ids[4]});
  }
  std::string first = newestPhotoId();
  // With the 8 signature bytes this photo has 40 bytes and the next one 60. Together they are
  // exactly 100, which still fits, so both are kept.
  ASSERT_EQ(post(p, "/api/phone/image", png(std::string(32, 'a')), "image/png", p.code)->status, 200);
  std::string a = newestPhotoId();
  ASSERT_EQ(post(p, "/api/phone/image", png(std::string(52, 'b')), "image/png", p.code)->status, 200);
  std::string b = newestPhotoId();
  EXPECT_EQ(fetchPhoto(first)->status, 404);  // the 150-byte photo made room for the 40
  EXPECT_EQ(fetchPhoto(a)->body, png(std::string(32, 'a')));
  EXPECT_EQ(fetchPhoto(b)->body, png(std::string(52, 'b')));
  std::lock_guard lk(app::stateLock);
  // Handing out a photo has to take its bytes off the total too, so nothing is left once the last
  // two are fetched.
  EXPECT_EQ(server::phoneImages.total, 0u);
}

TEST_F(PhonePairing, PhoneArrivalsReachTheEventStream) {
  server::setKeepInterval(50ms);  // lets the reader notice it is told to go
  eventReader events(local->port());
  // The greeting shows that the stream is open. Without this wait the first events could be sent
  // before the reader is connected, and the list compared below would be short.
  ASSERT_TRUE(events.waitFor(": hi\n\n"));

  auto pairing = page().Post("/api/phone/pair", "{}", "application/json");
  ASSERT_TRUE(pairing);
  nlohmann::json a = nlohmann::json::parse(pairing->body, nullptr, false);
  ASSERT_EQ(a.value("ok", false), true) << pairing->body;
  paired p = parse(a.value("url", ""));

  auto hello = phone(p).Get(("/api/phone/hello?c=" + p.code).c_str());
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->body, okJSON);
  // The bodies cover trimming, white space beyond ASCII (a no-break space and an ideographic one),
  // a key in another case, and input that isn't JSON. That last one still gets a plain ok, but no
  // event.
  struct Text {
    std::string body;
    bool event;
    int status = 200;
  } texts[] = {
      {"{\"text\":\"  \\u0CA8\\u0CAE\\u0CB8\\u0CCD\\u0C95\\u0CBE\\u0CB0 <b>\\n\"}", true},
      {"{\"text\":\"   \\t \"}", false},
      {"{\"text\":\"\\u00a0\\u3000\"}", false},
      {"{\"TEXT\":\"case\"}", true},
      {"not json", false},
      {"{\"text\":\"" + std::string(server::kPhoneTextBody, 'x') + "\"}", false, 413},  // over the cap
  };
  for (const Text& t : texts) {
    auto r = post(p, "/api/phone/text", t.body, "application/json", p.code);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, t.status);
    if (t.status == 200) {
      EXPECT_EQ(r->body, okJSON);
    }
  }
  ASSERT_EQ(post(p, "/api/phone/image", png(), "image/png", p.code)->status, 200);
  const std::string id = newestPhotoId();
  // This text is a marker sent last: once it has arrived, whatever the earlier requests caused is
  // in the stream as well, and the whole list can be compared without a fixed delay.
  post(p, "/api/phone/text", "{\"text\":\"end\"}", "application/json", p.code);
  ASSERT_TRUE(events.waitFor("\"end\"")) << testing::PrintToString(events.events());

  // Nothing came between: the texts of white space, the bad body and the long one sent nothing.
  EXPECT_EQ(events.events(), (std::vector<std::string>{
                                 "{\"kind\":\"hello\",\"type\":\"phone\"}",
                                 "{\"kind\":\"text\",\"text\":\"\u0CA8\u0CAE\u0CB8\u0CCD\u0C95\u0CBE\u0CB0 "
                                 "\\u003cb\\u003e\",\"type\":\"phone\"}",
                                 "{\"kind\":\"text\",\"text\":\"case\",\"type\":\"phone\"}",
                                 "{\"id\":\"" + id + "\",\"kind\":\"image\",\"type\":\"phone\"}",
                                 "{\"kind\":\"text\",\"text\":\"end\",\"type\":\"phone\"}",
                             }));
  auto got = fetchPhoto(id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, png());
}

TEST_F(PhonePairing, PairingsAtOnceStartOneServerAndKeepTheLastCode) {
  // Two starts collide just some of the time, so the race is run ten times, each from a reset
  // state and on a port of its own.
  for (int round = 0; round < 10; ++round) {
    server::resetPairing();
    const int port = freePort();
    server::setPairingPlace(place(port));
    std::latch go(2);
    nlohmann::json answers[2];
    std::thread t[2];
    // The index is captured by value because the loop goes on while the thread runs. Each thread
    // writes its own slot of answers, and these are read after both joins, so they need no lock.
    for (int i = 0; i < 2; ++i)
      t[i] = std::thread([&, i] {
        // The latch holds each thread until both have arrived, so the two calls start as close
        // together as possible.
        go.arrive_and_wait();
        answers[i] = server::phonePair();
      });
    for (auto& th : t) th.join();
    paired p[2] = {parse(answers[0].value("url", "")), parse(answers[1].value("url", ""))};
    // A second server would have found the port taken and moved to another.
    ASSERT_EQ(p[0].port, port) << answers[0].dump();
    ASSERT_EQ(p[1].port, port) << answers[1].dump();
    ASSERT_NE(p[0].code, p[1].code);
    std::string current;
    {
      std::lock_guard lk(app::stateLock);
      current = server::pairCode;
    }
    // Either call may be the last to set the code. Both were answered with ok, but just the code
    // that stands in the state opens the page; the other is treated as replaced.
    ASSERT_TRUE(current == p[0].code || current == p[1].code) << current;
    for (const paired& q : p) {
      auto r = phone(q).Get(("/phone?c=" + q.code).c_str());
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, q.code == current ? 200 : 403) << "round " << round;
    }
  }
}

// A raw connection to the pairing server that sends a request head and reads what comes back
// until the server closes (or gives up after a generous while, which fails the case).
struct rawConnection {
  int fd;
  explicit rawConnection(int port) : fd(rawsock::connectLocal(port)) {
    if (fd < 0) ADD_FAILURE() << "no connection";
    // Without a limit a server that waits for the body would hang the test. After 20 seconds recv
    // returns -1 with another error than a reset, and readToEnd then reports closed as false.
    timeval t{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~rawConnection() { close(fd); }
  bool send(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      // The system may take just part of the bytes, so the loop goes on from where it stopped.
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // end the whole test process.
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }
  // Everything up to the server's end of the connection; closed tells whether it did end.
  std::string readToEnd(bool& closed) {
    std::string got;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, std::size_t(n));
        continue;
      }
      // A reset counts as an end too: a server that closes with unread bytes of the body still
      // waiting can cause one in place of an orderly close.
      closed = n == 0 || errno == ECONNRESET;
      return got;
    }
  }
};

std::string uploadHead(const std::string& code, std::size_t length) {
  // An empty code leaves out the whole query, so this plays a client that sends no code at all.
  // The length is just announced; sending that many bytes is up to the caller.
  return "POST /api/phone/image" + (code.empty() ? std::string() : "?c=" + code) +
         " HTTP/1.1\r\nHost: 192.168.1.20\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

std::size_t residentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    // The second number in statm is the resident size in pages, hence the multiplication by the
    // page size. If it can't be read the result is 0.
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

// A wrong or missing code is answered from the head alone and the connection ends: the body the
// client announced is never waited for, let alone kept.
TEST_F(PhonePairing, CodeIsCheckedBeforeTheBody) {
  paired p = pair();
  for (const std::string& code : {std::string(), std::string("0123456789abcdef"), p.code + "0"}) {
    rawConnection c(p.port);
    // The head announces almost a full photo but no byte of it follows, so the answer can come
    // just from a server that decides on the head.
    ASSERT_TRUE(c.send(uploadHead(code, server::kPhotoBody - 1)));
    bool closed = false;
    const std::string answer = c.readToEnd(closed);
    EXPECT_TRUE(closed) << "the server waited for the body; code " << code;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    // The refusal must be the last thing on the connection, with nothing behind it.
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + expiredJSON)) << answer;
  }
  // The right code reads the body and keeps it.
  rawConnection c(p.port);
  const std::string body = jpegSig + "photo";
  ASSERT_TRUE(c.send(uploadHead(p.code, body.size()) + body));
  char buf[512];
  // One read is enough for the status line. Reading to the end would have to wait for a close,
  // which isn't demanded after an accepted upload.
  ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string_view(buf, std::size_t(n)).starts_with("HTTP/1.1 200 "));
  EXPECT_EQ(fetchPhoto(newestPhotoId())->body, body);

  // Forty uploads just under the cap with a wrong code, bodies and all: what the process holds
  // grows by far less than one of them.
  const std::string big(server::kPhotoBody - 1, 'x');
  // Measured after big is built, so the test's own copy is not counted as growth.
  const std::size_t before = residentBytes();
  // These are more wrong codes than a pairing allows, so it ends on the way. The loop therefore
  // checks just that each connection is closed, not which refusal it got.
  for (int i = 0; i < 40; ++i) {
    rawConnection u(p.port);
    if (u.send(uploadHead("ffffffffffffffff", big.size()))) u.send(big);  // cut off by the close
    bool closed = false;
    u.readToEnd(closed);
    EXPECT_TRUE(closed);
  }
  const std::size_t after = residentBytes();
  // The margin of 16 << 20 bytes is 16 MiB for all forty uploads together, which leaves room for
  // ordinary allocator noise.
  EXPECT_LT(after, before + (16u << 20)) << before << " -> " << after;
}

TEST_F(PhonePairing, TooManyWrongCodesEndThePairing) {
  server::setKeepInterval(50ms);
  eventReader events(local->port());
  ASSERT_TRUE(events.waitFor(": hi\n\n"));
  paired p = pair();
  // Requests without a code are no guesses: a phone's browser asks for its icon that way.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(phone(p).Get("/favicon.ico")->status, 403);
  for (int i = 0; i < 20; ++i) {
    auto r = phone(p).Get("/phone?c=0000000000000000");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 403);
    EXPECT_EQ(r->body, expiredPage) << "wrong code " << i + 1;
  }
  // The right code still works here but doesn't clear the count, as the next wrong one ends the
  // pairing.
  ASSERT_EQ(phone(p).Get(("/phone?c=" + p.code).c_str())->status, 200) << "20 wrong codes are allowed";

  // The 21st wrong code goes to the API and the twenty before went to the page, so both must share
  // one count.
  auto last = post(p, "/api/phone/text", "{\"text\":\"x\"}", "application/json", "1111111111111111");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 403);
  EXPECT_EQ(last->body, "{\"error\":\"expired\",\"reason\":\"attempts\"}\n");
  ASSERT_TRUE(events.waitFor("\"ended\""));
  EXPECT_EQ(events.events().back(), "{\"kind\":\"ended\",\"reason\":\"attempts\",\"type\":\"phone\"}");

  // The right code is void now, for the page and the API alike.
  auto pageNow = phone(p).Get(("/phone?c=" + p.code).c_str());
  ASSERT_TRUE(pageNow);
  EXPECT_EQ(pageNow->status, 403);
  EXPECT_EQ(pageNow->body, kStoppedPage);
  auto helloNow = phone(p).Get(("/api/phone/hello?c=" + p.code).c_str());
  EXPECT_EQ(helloNow->body, "{\"error\":\"expired\",\"reason\":\"attempts\"}\n");
  {
    std::lock_guard lk(app::stateLock);
    EXPECT_EQ(server::pairCode, "");
  }
  // Pairing again starts afresh, with a full allowance.
  paired again = pair();
  ASSERT_EQ(phone(again).Get(("/phone?c=" + again.code).c_str())->status, 200);
  // A wrong code now gets the ordinary refusal and not kStoppedPage, which shows that the old
  // count and the old reason are gone.
  ASSERT_EQ(phone(again).Get("/phone?c=0000000000000000")->body, expiredPage);
}

TEST_F(PhonePairing, CodeExpiresWithoutAPhone) {
  server::setKeepInterval(50ms);
  eventReader events(local->port());
  ASSERT_TRUE(events.waitFor(": hi\n\n"));
  server::pairingPlace quick = place();
  quick.idleExpiry = 1500ms;
  server::setPairingPlace(quick);
  paired p = pair();
  // Each request of the phone starts the time again: eight of them span far more than one expiry.
  for (int i = 0; i < 8; ++i) {
    // Eight pauses of 400ms make 3200ms, more than twice the expiry of 1500ms, while each single
    // gap stays well below it. Without the restart at each request the code would end around the
    // fourth.
    std::this_thread::sleep_for(400ms);
    auto r = phone(p).Get(("/api/phone/hello?c=" + p.code).c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << "request " << i;
  }
  // Then nothing: the code ends by itself and the main window is told.
  ASSERT_TRUE(events.waitFor("\"ended\""));
  EXPECT_EQ(events.events().back(), "{\"kind\":\"ended\",\"reason\":\"idle\",\"type\":\"phone\"}");
  auto r = phone(p).Get(("/?c=" + p.code).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // The reason outlives the code: a late request with the old code is told that the time ran out,
  // on the page as a sentence and on the API in the reason field.
  EXPECT_EQ(r->body, kIdlePage);
  EXPECT_EQ(phone(p).Get(("/api/phone/hello?c=" + p.code).c_str())->body,
            "{\"error\":\"expired\",\"reason\":\"idle\"}\n");
}

}  // namespace
