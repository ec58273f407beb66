#pragma once
// Every outside address the translators and the connectivity probe talk to, in one record.
//
// The program uses the defaults below. When the environment variable QOLU_SERVICES names a JSON
// file, its members replace the defaults one by one (tests point everything at local fakes this
// way); absent members keep their default, members of the wrong type are ignored:
//   "google"        string, origin of the "gtx" endpoint          "https://translate.googleapis.com"
//   "google2"       string, origin of the "dict-chrome-ex" endpoint "https://clients5.google.com"
//   "lingvaHosts"   array of strings, origins of Lingva instances, tried in order
//   "myMemory"      string, origin of the MyMemory service          "https://api.mymemory.translated.net"
//   "myMemoryEmail" string, contact address sent to MyMemory as "de"
//   "probes"        array of "host:port" strings for internetUp ("[v6]:port" for IPv6 literals)
//   "timeoutMs"     number, overall time-out of one request in milliseconds (9000)
//   "deadlineMs"    number, time the whole race may take in milliseconds (12000); no service
//                   starts another request (a next Lingva host, a next MyMemory piece) after it
// An origin is scheme, host and optional port, without a trailing slash: "http://127.0.0.1:8080".
// If QOLU_SERVICES is set but its file cannot be read or is not a JSON object, every address is
// left empty, so nothing is contacted at all rather than the public defaults.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace translate {

struct endpoints {
  std::string google = "https://translate.googleapis.com";
  std::string google2 = "https://clients5.google.com";
  // clang-format off
  std::vector<std::string> lingvaHosts = {
      "https://lingva.ml",
      "https://lingva.lunar.icu",
      "https://translate.plausibility.cloud",
      "https://lingva.garudalinux.org",
  };
  // clang-format on
  std::string myMemory = "https://api.mymemory.translated.net";
  std::string myMemoryEmail = "qolu@example.com";
  // Cloudflare's DNS on 443, Google's DNS on 53, and the gtx endpoint's host on 443.
  std::vector<std::string> probes = {"1.1.1.1:443", "8.8.8.8:53", "translate.googleapis.com:443"};
  int timeoutMs = 9000;
  int deadlineMs = 12000;
};

inline constexpr const char* kServicesVariable = "QOLU_SERVICES";

// The defaults with the members of an override document applied; an empty record when the
// document is not a JSON object.
endpoints applyOverrides(endpoints base, std::string_view json);
// The defaults, or the record named by QOLU_SERVICES when it is set (see above).
endpoints endpointsFromEnvironment();

// The record in use: endpointsFromEnvironment() on first use, or what setEndpoints gave.
std::shared_ptr<const endpoints> currentEndpoints();
void setEndpoints(endpoints e);

// Host and port of a "host:port" probe entry or of an origin ("https://h" gives port 443);
// false when there is no host.
struct hostPort {
  std::string host;
  int port = 0;
};
bool splitHostPort(std::string_view entry, hostPort& out);
bool splitOrigin(std::string_view origin, hostPort& out);

}  // namespace translate
