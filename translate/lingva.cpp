// Public Lingva instances, one after another until one gives a translation.
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "translate/endpoints.h"
#include "translate/escape.h"
#include "translate/http.h"
#include "translate/text.h"
#include "translate/translate.h"

namespace translate {

namespace {
// Counted in code points, before the text is escaped into the URL path.
constexpr std::size_t kLingvaMaxCodePoints = 1800;
}

result translateLingva(const std::string& text, const std::string& fromIn, const std::string& to) {
  const std::string from = (fromIn.empty() || fromIn == "Autodetect") ? std::string("auto") : fromIn;
  // The limit ignores bytes: 1800 two-byte letters pass although they fill 3600 bytes, while 1801
  // ASCII letters are turned away before any request.
  if (text::fromUtf8(text).size() > kLingvaMaxCodePoints) return result{{}, {}, kTooLongForLingva};
  auto where = currentEndpoints();
  auto client = translateClient();
  // Hosts that each time out would add up to far more than the race waits for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(where->deadlineMs);
  std::string lastError;
  for (const std::string& host : where->lingvaHosts) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    httpRequest req;
    req.url = host + "/api/v1/" + pathEscape(from) + "/" + pathEscape(to) + "/" + pathEscape(text);
    httpResponse resp;
    if (std::string err = client->send(req, resp); !err.empty()) {
      lastError = err;
      continue;
    }
    if (resp.status != 200) {
      lastError = statusLine(resp);
      continue;
    }
    // A body that is not JSON becomes a discarded value instead of an exception; is_object() is
    // false for it, so the next host is tried.
    auto doc = nlohmann::json::parse(resp.body, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) continue;
    auto it = doc.find("translation");
    if (it == doc.end() || !it->is_string()) continue;
    std::string out = it->get<std::string>();
    // Trimming serves only the test: the answer keeps its own white space, and the source is the
    // requested one, so "auto" stays "auto".
    if (!trimSpace(out).empty()) return result{out, from, {}};
  }
  // A transport or status failure outlives later unusable answers: a 503 followed by an empty
  // translation still reports the 503.
  return result{{}, {}, lastError.empty() ? std::string(kLingvaEmpty) : lastError};
}

}  // namespace translate
