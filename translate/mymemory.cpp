// The MyMemory service: the text in pieces of about 450 code points, each its own request.
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "translate/endpoints.h"
#include "translate/escape.h"
#include "translate/http.h"
#include "translate/translate.h"

namespace translate {
namespace {

using json = nlohmann::json;

// The exact name first, else the first member whose name differs only in letter case.
const json* member(const json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(name));
  if (it != obj.end()) return &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m)
    if (text::sameIgnoringCase(m.key(), name)) return &m.value();
  return nullptr;
}

std::string translatedText(std::string_view body) {
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  const json* data = member(doc, "responseData");
  const json* text = data ? member(*data, "TranslatedText") : nullptr;
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

// The contact address comes from the settings; escape whatever could end or split the query.
std::string escapeEmail(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '@')
      out += c;
    else
      out += queryEscape(std::string_view(&c, 1));
  }
  return out;
}

constexpr int kChunk = 450;

}  // namespace

result translateMyMemory(const std::string& text, const std::string& fromIn, const std::string& to) {
  const std::string from = fromIn == "auto" ? std::string("Autodetect") : fromIn;
  auto where = currentEndpoints();
  if (where->myMemory.empty()) return result{{}, {}, "no address for the service"};
  auto client = translateClient();
  const std::string prefix = where->myMemory + "/get?de=" + escapeEmail(where->myMemoryEmail) + "&q=";
  const std::string pair = "&langpair=" + queryEscape(from + "|" + to);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(where->deadlineMs);
  const std::vector<std::string> chunks = chunkText(text, kChunk);
  std::vector<std::string> pieces;
  for (const std::string& chunk : chunks) {
    if (std::chrono::steady_clock::now() >= deadline) return result{{}, {}, kMyMemoryUnavailable};
    httpRequest req;
    req.url = prefix + queryEscape(chunk) + pair;
    httpResponse resp;
    if (std::string err = client->send(req, resp); !err.empty()) return result{{}, {}, err};
    std::string piece = translatedText(resp.body);
    if (!goodResult(piece)) return result{{}, {}, kMyMemoryUnavailable};
    pieces.push_back(std::move(piece));
  }
  return result{joinChunks(chunks, pieces), from, {}};
}

}  // namespace translate
