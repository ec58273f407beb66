#pragma once
// Phone pairing: a second HTTP server on every network interface that a phone on the same
// network reaches with a pairing code, to send text and photos to the pages; and the two
// endpoints of the local server that start a pairing and hand a received photo to the page.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"

namespace server {

constexpr int kPairingPort = 47822;

// Body caps of the pairing server's uploads, in bytes.
inline constexpr std::size_t kPhotoBody = 25u << 20;
inline constexpr std::size_t kPhoneTextBody = 1u << 20;

// One network interface as the system lists it. Addresses are texts: dotted IPv4, or IPv6
// (which may carry an IPv4 address in its ::ffff:a.b.c.d form).
struct netInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::vector<std::string> addresses;
};

// The system's interfaces in its own order (lan_posix.cpp, lan_win.cpp); empty when it cannot
// list them.
std::vector<netInterface> systemInterfaces();

// The dotted IPv4 text of an address text, when it is an IPv4 address or one in IPv4-in-IPv6
// form; nothing for any other address or for text that is not an address.
std::optional<std::string> ipv4Text(std::string_view address);

struct lanAddr {
  std::string ip;
  int score = 0;
};

// The usable IPv4 addresses of the interfaces that are up and not loopback, link-local ones
// left out, each scored by its range and its interface's kind; best first, ties in walk order.
std::vector<lanAddr> scoreLanAddresses(const std::vector<netInterface>& interfaces);
std::vector<std::string> lanAddresses(const std::vector<netInterface>& interfaces);
// Over the interfaces pairingPlace names (the system's unless a test put its own in).
std::vector<std::string> lanAddresses();

// Where the pairing server listens and whose interfaces name the addresses. The program uses the
// defaults; tests listen on 127.0.0.1 with their own interface list, so that they never reach
// beyond the loopback address.
struct pairingPlace {
  std::string host = "0.0.0.0";
  int port = kPairingPort;                                // tried first; a free port if taken
  std::function<std::vector<netInterface>()> interfaces;  // empty: systemInterfaces
  // Photos nobody fetches would otherwise pile up for the life of the process, so the store
  // keeps the newest ones only: at most this many, and at most this many bytes in all, the
  // oldest dropped first to make room.
  std::size_t maxPhotos = 32;
  std::size_t maxPhotoBytes = 256u << 20;
  // A code ends when more wrong codes than this came within a minute, or when no phone has
  // used it for idleExpiry (counted from the pairing or from the phone's last request). Read
  // when a pairing starts.
  std::size_t wrongCodesPerMinute = 20;
  std::chrono::milliseconds idleExpiry = std::chrono::minutes(10);
};
// Read by phonePair and by every upload; tests set it before a case, with no pairing running.
void setPairingPlace(pairingPlace settings);

// Guarded by app::stateLock. The port is 0 until the pairing server has started; the code is
// empty until the first pairing, then the one code that a phone's requests must carry (16
// hexadecimal digits, 64 bits from the system's random source), and empty again once the
// pairing has ended.
extern int lanPort;
extern std::string pairCode;

// Why the last pairing ended without a newer one, as its event and the phone's answers name it:
// "attempts" (too many wrong codes) or "idle" (no phone for the expiry time); "" while a code is
// valid or when a newer pairing replaced it. Guarded by app::stateLock.
extern std::string pairingEnded;

// The raster types a photo may have, by its first bytes: "image/jpeg", "image/png", "image/gif",
// "image/webp", "image/heic" or "image/heif"; "" for anything else.
std::string photoType(std::string_view bytes);
// The declared Content-Type of an upload, parameters dropped and in lower case, when it is one
// of the raster types a phone sends (image/jpg and the HEIF sequence types included); else "".
std::string declaredPhotoType(std::string_view contentType);

// The photos received and not yet fetched, by id, with their content types; guarded by
// app::stateLock. `order` holds the ids oldest first and `total` their bytes, for the bound.
struct phoneImageStore {
  std::map<std::string, std::string, std::less<>> bytes;
  std::map<std::string, std::string, std::less<>> types;
  std::deque<std::string> order;
  std::size_t total = 0;
};
extern phoneImageStore phoneImages;

// Starts the pairing server if it is not running, makes a new pairing code (the old one stops
// working, and so does a code that has ended; the expiry starts again) and answers {"ok":true,"url","others","code"}, or {"ok":false,"reason"} with
// "no-network" or "listen". Takes app::stateLock itself.
nlohmann::json phonePair();

// The pairing server's routes: the phone's page and icon, hello, photo upload and text. Every
// request but the icon's is checked against the code from its address before its body is read
// (pairingAdmit, the pairing server's listenPlace::admit).
router pairingHandler();
bool pairingAdmit(const httplib::Request& req, httplib::Response& w);

// Adds "/api/phone/pair" and "/api/phone/img" to the local server's router.
void addPairingAPI(router& local);

// Tests only: stops the pairing server and its expiry watch and forgets the port, the code and
// the photos, so that the next case pairs afresh. Takes app::stateLock itself.
void resetPairing();

}  // namespace server
