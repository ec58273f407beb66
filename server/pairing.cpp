#include "server/pairing.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "state/state.h"
#include "server/assets.h"
#include "server/events.h"
#include "server/json.h"
#include "server/random.h"
#include "translate/text.h"

namespace server {

int lanPort = 0;
std::string pairCode;
std::string pairingEnded;
phoneImageStore phoneImages;

namespace {

// Owned by the process: the program never stops it, only resetPairing does. Guarded by stateLock.
listening* pairingServer = nullptr;

std::mutex specLock;  // taken alone, never together with stateLock
pairingPlace current;

pairingPlace currentSpec() {
  std::lock_guard lk(specLock);
  return current;
}

constexpr const char* kExpiredPage = "This pairing code has expired. Scan the new QR code on your computer.";
constexpr const char* kStoppedPage = "Too many wrong codes: pairing stopped. Start pairing again.";
constexpr const char* kIdlePage = "Pairing expired. Start pairing again.";
constexpr const char* kTextPlain = "text/plain; charset=utf-8";

using clock = std::chrono::steady_clock;

// The code's limits and its recent history, guarded by stateLock like the code itself.
struct codeWatch {
  std::size_t wrongLimit = 20;
  std::chrono::milliseconds idleLimit{std::chrono::minutes(10)};
  clock::time_point lastContact{};
  std::deque<clock::time_point> wrong;  // the wrong codes of the last minute, oldest first
};
codeWatch watch;

// Ends the code at its idle time even when no request comes, so the main window is told. Lives
// as long as the process, as the server does; only resetPairing stops it.
std::condition_variable watchWake;  // waited on with stateLock
std::thread* watcher = nullptr;
unsigned watchRound = 0;  // a watcher runs while the round it started in lasts

// ---- address texts ----

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal parts of 0 to 255; a part with a leading zero is refused, as it could be octal.
bool parseIPv4(std::string_view s, std::uint8_t* out) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t n = 0;
    int value = 0;
    while (n < s.size() && isDigit(s[n]) && n < 3) value = value * 10 + (s[n++] - '0');
    if (n == 0 || (n > 1 && s[0] == '0') || value > 255 || (n < s.size() && isDigit(s[n]))) return false;
    out[part] = std::uint8_t(value);
    s.remove_prefix(n);
  }
  return s.empty();
}

// Groups of one to four hex digits split by ':'; the last one may be a dotted IPv4 address,
// which counts as two groups. Appends the 16-bit groups to out.
bool parseGroups(std::string_view s, bool dottedAllowed, std::vector<std::uint16_t>& out) {
  if (s.empty()) return true;
  for (;;) {
    std::size_t end = s.find(':');
    std::string_view g = s.substr(0, end);
    if (end == std::string_view::npos && dottedAllowed && g.find('.') != std::string_view::npos) {
      std::uint8_t v4[4];
      if (!parseIPv4(g, v4)) return false;
      out.push_back(std::uint16_t(v4[0] << 8 | v4[1]));
      out.push_back(std::uint16_t(v4[2] << 8 | v4[3]));
      return true;
    }
    if (g.empty() || g.size() > 4) return false;
    unsigned value = 0;
    for (char c : g) {
      int h = hexValue(c);
      if (h < 0) return false;
      value = value << 4 | unsigned(h);
    }
    out.push_back(std::uint16_t(value));
    if (end == std::string_view::npos) return true;
    s.remove_prefix(end + 1);
  }
}

bool parseIPv6(std::string_view s, std::uint8_t* out) {
  if (std::size_t zone = s.find('%'); zone != std::string_view::npos) s = s.substr(0, zone);
  std::vector<std::uint16_t> head, tail;
  std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!parseGroups(s, true, head) || head.size() != 8) return false;
  } else {
    std::string_view before = s.substr(0, gap), after = s.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    if (!parseGroups(before, false, head) || !parseGroups(after, true, tail)) return false;
    if (head.size() + tail.size() > 7) return false;
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = std::uint8_t(head[i] >> 8);
    out[2 * i + 1] = std::uint8_t(head[i] & 0xff);
  }
  return true;
}

std::string dotted(const std::uint8_t* b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

// ---- ranking ----

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool containsAny(const std::string& s, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view p) { return s.find(p) != std::string::npos; });
}

int rangeScore(const std::string& ip) {
  if (ip.starts_with("192.168.")) return 13;
  if (ip.starts_with("10.")) return 12;
  if (ip.starts_with("172.")) return 11;
  return 10;
}

// ---- pairing code ----

// The code is fixed in length, so only its digits are secret: every one is compared.
bool sameCode(std::string_view given, std::string_view code) {
  if (given.size() != code.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < code.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ code[i]);
  return diff == 0;
}

nlohmann::json endedEvent(const std::string& why) {
  return nlohmann::json{{"type", "phone"}, {"kind", "ended"}, {"reason", why}};
}

// The code stops working for good; the caller broadcasts endedEvent(why) once stateLock is let go.
void endPairingLocked(const char* why) {
  pairCode.clear();
  pairingEnded = why;
  watch.wrong.clear();
  watchWake.notify_all();
}

enum class verdict { kValid, kRefused, kEndedNow };

// One request's code. A wrong code that is not empty counts towards the limit (a missing one
// is no guess: a phone's browser asks for its icons without one).
verdict checkCodeLocked(std::string_view given, clock::time_point now) {
  if (pairCode.empty()) return verdict::kRefused;
  if (sameCode(given, pairCode)) {
    watch.lastContact = now;
    watchWake.notify_all();
    return verdict::kValid;
  }
  if (given.empty()) return verdict::kRefused;
  while (!watch.wrong.empty() && now - watch.wrong.front() >= std::chrono::minutes(1))
    watch.wrong.pop_front();
  watch.wrong.push_back(now);
  if (watch.wrong.size() <= watch.wrongLimit) return verdict::kRefused;
  endPairingLocked("attempts");
  return verdict::kEndedNow;
}

void watchExpiry(unsigned round) {
  std::unique_lock lk(app::stateLock);
  while (round == watchRound) {
    if (pairCode.empty()) {
      watchWake.wait(lk);
      continue;
    }
    const clock::time_point deadline = watch.lastContact + watch.idleLimit;
    if (clock::now() < deadline) {
      watchWake.wait_until(lk, deadline);
      continue;
    }
    endPairingLocked("idle");
    lk.unlock();
    broadcast(endedEvent("idle"));
    lk.lock();
  }
}

void expiredAPI(httplib::Response& w, const std::string& ended) {
  nlohmann::json answer{{"error", "expired"}};
  if (!ended.empty()) answer["reason"] = ended;
  writeJSON(w, 403, answer);
}

void notFound(httplib::Response& w) {
  w.status = 404;
  w.set_content("404 page not found", kTextPlain);
}

void ok(httplib::Response& w) { writeJSON(w, 200, nlohmann::json{{"ok", true}}); }

// ---- photos ----

void dropPhotoLocked(std::string_view id) {
  auto b = phoneImages.bytes.find(id);
  if (b == phoneImages.bytes.end()) return;
  phoneImages.total -= b->second.size();
  phoneImages.bytes.erase(b);
  if (auto t = phoneImages.types.find(id); t != phoneImages.types.end()) phoneImages.types.erase(t);
  auto o = std::find(phoneImages.order.begin(), phoneImages.order.end(), id);
  if (o != phoneImages.order.end()) phoneImages.order.erase(o);
}

// The newest photo is always kept; older ones make room for it.
void storePhotoLocked(const std::string& id, std::string bytes, std::string type,
                      const pairingPlace& limits) {
  dropPhotoLocked(id);
  while (!phoneImages.order.empty() && (phoneImages.order.size() >= limits.maxPhotos ||
                                        phoneImages.total + bytes.size() > limits.maxPhotoBytes)) {
    std::string oldest = phoneImages.order.front();
    dropPhotoLocked(oldest);
  }
  phoneImages.total += bytes.size();
  phoneImages.order.push_back(id);
  phoneImages.bytes[id] = std::move(bytes);
  phoneImages.types[id] = std::move(type);
}

struct photo {
  std::string bytes;
  std::string type;
};

std::optional<photo> takePhotoLocked(std::string_view id) {
  auto b = phoneImages.bytes.find(id);
  if (b == phoneImages.bytes.end()) return std::nullopt;
  photo p;
  if (auto t = phoneImages.types.find(id); t != phoneImages.types.end()) p.type = t->second;
  p.bytes.swap(b->second);
  phoneImages.total -= p.bytes.size();
  dropPhotoLocked(id);  // the entry is empty now, so the total stays right
  return p;
}

// ---- the pairing server's answers ----

bool isPagePath(const std::string& path) { return path == "/" || path == "/phone"; }

void refusedPage(httplib::Response& w, const std::string& ended) {
  w.status = 403;
  w.set_content(ended == "attempts" ? kStoppedPage : ended == "idle" ? kIdlePage : kExpiredPage, kTextPlain);
}

void upload(const httplib::Request& req, httplib::Response& w, const std::string& body) {
  // Served from the app's own origin, so only what a browser can show as a picture: a declared
  // raster type and the first bytes of one. The type kept is what the bytes are.
  std::string type = photoType(body);
  if (type.empty() || declaredPhotoType(req.get_header_value("Content-Type")).empty()) {
    writeJSON(w, 415, nlohmann::json{{"error", "not an image"}});
    return;
  }
  const std::string id = randHex(6);
  if (id.empty()) {  // no random source: no id that a page could be handed safely
    w.status = 500;
    return;
  }
  const pairingPlace limits = currentSpec();
  std::string bytes = body;
  {
    std::lock_guard lk(app::stateLock);
    storePhotoLocked(id, std::move(bytes), std::move(type), limits);
  }
  broadcast(nlohmann::json{{"type", "phone"}, {"kind", "image"}, {"id", id}});
  ok(w);
}

void phoneText(httplib::Response& w, const std::string& body) {
  const std::string sent = bodyString(decodeBody(body, kPhoneTextBody), "text");
  const std::string_view text = translate::trimSpace(sent);
  if (!text.empty())
    broadcast(nlohmann::json{{"type", "phone"}, {"kind", "text"}, {"text", std::string(text)}});
  ok(w);
}

// The phone's two uploads (their code was checked before the body was read): 404 with another
// method than POST.
handler postOnly(std::function<void(const httplib::Request&, httplib::Response&, const std::string&)> fn) {
  return [fn = std::move(fn)](const httplib::Request& req, httplib::Response& w, const std::string& body) {
    if (req.method != "POST") return notFound(w);
    fn(req, w, body);
  };
}

// The ISO media file brands of HEIF pictures as phones write them: HEVC-coded ones first.
// clang-format off
constexpr std::array<std::string_view, 4> kHeicBrands = {"heic", "heix", "heim", "heis"};
constexpr std::array<std::string_view, 5> kHeifBrands = {"mif1", "msf1", "hevc", "hevx", "hevm"};
// clang-format on

}  // namespace

std::string photoType(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
  if (b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return "image/gif";
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    const std::string_view brand = b.substr(8, 4);
    for (std::string_view h : kHeicBrands)
      if (brand == h) return "image/heic";
    for (std::string_view h : kHeifBrands)
      if (brand == h) return "image/heif";
  }
  return "";
}

std::string declaredPhotoType(std::string_view contentType) {
  std::string_view bare = contentType.substr(0, contentType.find(';'));
  while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
  while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
  const std::string type = lowerAscii(std::string(bare));
  // clang-format off
  static constexpr std::array<std::string_view, 9> raster = {
      "image/jpeg", "image/jpg", "image/png", "image/gif", "image/webp",
      "image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence",
  };
  // clang-format on
  for (std::string_view r : raster)
    if (type == r) return type;
  return "";
}

std::optional<std::string> ipv4Text(std::string_view address) {
  std::uint8_t b[16];
  if (parseIPv4(address, b)) return dotted(b);
  if (!parseIPv6(address, b)) return std::nullopt;
  static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (!std::equal(mapped, mapped + 12, b)) return std::nullopt;
  return dotted(b + 12);
}

std::vector<lanAddr> scoreLanAddresses(const std::vector<netInterface>& interfaces) {
  std::vector<lanAddr> out;
  for (const netInterface& i : interfaces) {
    if (!i.up || i.loopback) continue;
    const std::string name = lowerAscii(i.name);
    const bool virtualNet = containsAny(
        name, {"vethernet", "virtualbox", "vmware", "hyper-v", "wsl", "bluetooth", "docker", "loopback"});
    const bool wireless = containsAny(name, {"wi-fi", "wifi", "wlan", "wireless"});
    for (const std::string& a : i.addresses) {
      std::optional<std::string> ip = ipv4Text(a);
      if (!ip || ip->starts_with("169.254.")) continue;
      int score = rangeScore(*ip) - (virtualNet ? 10 : 0) + (wireless ? 2 : 0);
      out.push_back({std::move(*ip), score});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const lanAddr& a, const lanAddr& b) { return a.score > b.score; });
  return out;
}

std::vector<std::string> lanAddresses(const std::vector<netInterface>& interfaces) {
  std::vector<std::string> out;
  for (lanAddr& a : scoreLanAddresses(interfaces)) out.push_back(std::move(a.ip));
  return out;
}

std::vector<std::string> lanAddresses() {
  const pairingPlace s = currentSpec();
  return lanAddresses(s.interfaces ? s.interfaces() : systemInterfaces());
}

void setPairingPlace(pairingPlace s) {
  std::lock_guard lk(specLock);
  current = std::move(s);
}

nlohmann::json phonePair() {
  const pairingPlace s = currentSpec();
  const std::vector<std::string> addresses = lanAddresses(s.interfaces ? s.interfaces() : systemInterfaces());
  if (addresses.empty()) return {{"ok", false}, {"reason", "no-network"}};

  std::lock_guard lk(app::stateLock);
  if (lanPort == 0) {
    std::string error;
    // Every interface; the code stands in for the guard.
    listenPlace where;
    where.host = s.host;
    where.guarded = false;
    where.admit = pairingAdmit;
    std::unique_ptr<listening> srv = listening::start(pairingHandler(), s.port, error, where);
    if (!srv) srv = listening::start(pairingHandler(), 0, error, where);
    if (!srv) return {{"ok", false}, {"reason", "listen"}};
    lanPort = srv->port();
    pairingServer = srv.release();
  }
  pairCode = randHex(8);
  pairingEnded.clear();
  watch.wrongLimit = s.wrongCodesPerMinute;
  watch.idleLimit = s.idleExpiry;
  watch.lastContact = clock::now();
  watch.wrong.clear();
  if (!watcher) watcher = new std::thread(watchExpiry, watchRound);
  watchWake.notify_all();
  // Without a random source no code is valid, the old one included; the page is told pairing failed.
  if (pairCode.empty()) return {{"ok", false}, {"reason", "listen"}};

  auto address = [&](const std::string& ip) {
    return "http://" + ip + ":" + std::to_string(lanPort) + "/phone?c=" + pairCode;
  };
  nlohmann::json others = nlohmann::json::array();
  for (std::size_t i = 1; i < addresses.size(); ++i) others.push_back(address(addresses[i]));
  return {{"ok", true}, {"url", address(addresses[0])}, {"others", std::move(others)}, {"code", pairCode}};
}

bool pairingAdmit(const httplib::Request& req, httplib::Response& w) {
  // The page's icon and its interface texts show even on a refusal.
  if (req.path == "/app-icon.png" || req.path == "/i18n.js") return true;
  const std::string given = req.get_param_value("c");
  verdict v;
  std::string ended;
  {
    std::lock_guard lk(app::stateLock);
    v = checkCodeLocked(given, clock::now());
    ended = pairingEnded;
  }
  if (v == verdict::kValid) return true;
  if (v == verdict::kEndedNow) broadcast(endedEvent(ended));
  if (isPagePath(req.path)) {
    refusedPage(w, ended);
  } else {
    expiredAPI(w, ended);
  }
  return false;
}

router pairingHandler() {
  router r;
  addRoute(r, "/", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    if (req.path == "/") return serveAsset(w, req, "phone.html");
    notFound(w);
  });
  addRoute(r, "/phone", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    serveAsset(w, req, "phone.html");
  });
  addRoute(r, "/app-icon.png", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    serveAsset(w, req, "app-icon.png");
  });
  addRoute(r, "/i18n.js", 0, [](const httplib::Request& req, httplib::Response& w, const std::string&) {
    serveAsset(w, req, "i18n.js");
  });
  addRoute(r, "/api/phone/hello", 0, [](const httplib::Request&, httplib::Response& w, const std::string&) {
    broadcast(nlohmann::json{{"type", "phone"}, {"kind", "hello"}});
    ok(w);
  });
  addRoute(r, "/api/phone/image", kPhotoBody, postOnly(upload), "The photo is too large to send");
  addRoute(r, "/api/phone/text", kPhoneTextBody,
           postOnly([](const httplib::Request&, httplib::Response& w, const std::string& body) {
             phoneText(w, body);
           }),
           "The text is too large to send");
  return r;
}

void addPairingAPI(router& local) {
  addRoute(local, "/api/phone/pair", verbs::kChange, 0,
           [](const httplib::Request&, httplib::Response& w, const std::string&) {
             writeJSON(w, 200, phonePair());
           });
  addRoute(local, "/api/phone/img", verbs::kRead, 0,
           [](const httplib::Request& req, httplib::Response& w, const std::string&) {
             std::optional<photo> p;
             {
               std::lock_guard lk(app::stateLock);
               p = takePhotoLocked(req.get_param_value("id"));
             }
             if (!p) return notFound(w);
             w.status = 200;
             w.set_header("Content-Type", p->type);
             // A photo is never taken for anything else, nor run as a page if opened as one.
             w.set_header("X-Content-Type-Options", "nosniff");
             w.set_header("Content-Security-Policy", "sandbox");
             w.set_header("Cache-Control", "no-store");
             w.body = std::move(p->bytes);
           });
}

void resetPairing() {
  listening* old = nullptr;
  std::thread* oldWatcher = nullptr;
  {
    std::lock_guard lk(app::stateLock);
    old = std::exchange(pairingServer, nullptr);
    oldWatcher = std::exchange(watcher, nullptr);
    ++watchRound;
    watchWake.notify_all();
    lanPort = 0;
    pairCode.clear();
    pairingEnded.clear();
    watch = codeWatch{};
    phoneImages = phoneImageStore{};
  }
  delete old;  // waits for its requests, which take stateLock
  if (oldWatcher) {
    oldWatcher->join();
    delete oldWatcher;
  }
}

}  // namespace server
