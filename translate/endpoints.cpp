/*
 * Settles which addresses are in use and takes such addresses apart into host and port. The first
 * call of currentEndpoints builds the record from the environment, and later calls share it until
 * setEndpoints puts another in its place. A published record is never changed, so a caller can go
 * on reading the one it holds without the lock.
 */
#include "translate/endpoints.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace translate {
namespace {

using json = nlohmann::json;

void take(const json& doc, const char* key, std::string& out) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_string()) out = it->get<std::string>();
}

// Strings are gathered in a new list and other elements are skipped, so ["a", 5, "b"] gives two
// entries. An empty array does empty the field, unlike an absent member.
void take(const json& doc, const char* key, std::vector<std::string>& out) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return;
  std::vector<std::string> list;
  for (const json& v : *it)
    if (v.is_string()) list.push_back(v.get<std::string>());
  out = std::move(list);
}

// Takes whole numbers from 1 to 600000; 0, 9000.5 and 600001 leave the old value. The range is
// checked as long long, before the cast to int could cut it.
void take(const json& doc, const char* key, int& out) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_number_integer() && it->get<long long>() > 0 &&
      it->get<long long>() <= 600000)
    out = int(it->get<long long>());
}

// The addresses are cleared one by one because a fresh record starts with the public defaults; a
// new address field needs its line here too.
endpoints nothing() {
  endpoints e;
  e.google.clear();
  e.google2.clear();
  e.lingvaHosts.clear();
  e.myMemory.clear();
  e.probes.clear();
  return e;
}

bool parsePort(std::string_view s, int& port) {
  // The length limit also keeps v from overflowing: it reaches 99999 at most before the range
  // check.
  if (s.empty() || s.size() > 5) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  port = v;
  return true;
}

std::mutex currentLock;
std::shared_ptr<const endpoints> current;

}  // namespace

endpoints applyOverrides(endpoints e, std::string_view text) {
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return nothing();
  take(doc, "google", e.google);
  take(doc, "google2", e.google2);
  take(doc, "lingvaHosts", e.lingvaHosts);
  take(doc, "myMemory", e.myMemory);
  take(doc, "myMemoryEmail", e.myMemoryEmail);
  take(doc, "probes", e.probes);
  take(doc, "timeoutMs", e.timeoutMs);
  take(doc, "deadlineMs", e.deadlineMs);
  return e;
}

endpoints endpointsFromEnvironment() {
  const char* path = std::getenv(kServicesVariable);
  if (!path || !*path) return endpoints{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return nothing();
  std::ostringstream text;
  text << in.rdbuf();
  return applyOverrides(endpoints{}, text.str());
}

std::shared_ptr<const endpoints> currentEndpoints() {
  // Holding the lock during the first load means the environment is read once even when several
  // threads arrive together.
  std::lock_guard<std::mutex> lock(currentLock);
  if (!current) current = std::make_shared<const endpoints>(endpointsFromEnvironment());
  return current;
}

void setEndpoints(endpoints e) {
  auto next = std::make_shared<const endpoints>(std::move(e));
  std::lock_guard<std::mutex> lock(currentLock);
  current = std::move(next);
}

bool splitHostPort(std::string_view entry, hostPort& out) {
  std::string_view host, port;
  if (!entry.empty() && entry.front() == '[') {
    // For "[::1]:443" close is 4, so the host is the 3 characters from 1 and the port starts at 6.
    std::size_t close = entry.find(']');
    if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') return false;
    host = entry.substr(1, close - 1);
    port = entry.substr(close + 2);
  } else {
    // The last colon splits: an unbracketed "::1:443" gives host "::1" and port 443.
    std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  if (host.empty() || !parsePort(port, out.port)) return false;
  out.host = std::string(host);
  return true;
}

bool splitOrigin(std::string_view origin, hostPort& out) {
  int kDefaultPort = 0;
  if (origin.starts_with("https://")) {
    kDefaultPort = 443;
    origin.remove_prefix(8);
  } else if (origin.starts_with("http://")) {
    kDefaultPort = 80;
    origin.remove_prefix(7);
  } else {
    return false;
  }
  origin = origin.substr(0, origin.find_first_of("/?#"));
  if (origin.find('@') != std::string_view::npos) return false;
  const bool bracketed = !origin.empty() && origin.front() == '[';
  // Colons inside brackets belong to the address, so there only "]:" marks a port.
  std::size_t colon = bracketed ? origin.find("]:") : origin.rfind(':');
  if (colon == std::string_view::npos) {
    if (bracketed) {
      if (origin.back() != ']') return false;
      origin = origin.substr(1, origin.size() - 2);
    }
    if (origin.empty()) return false;
    out.host = std::string(origin);
    out.port = kDefaultPort;
    return true;
  }
  return splitHostPort(origin, out);
}

}  // namespace translate
