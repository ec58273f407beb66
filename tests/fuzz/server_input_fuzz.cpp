// Outside input of the local server: request paths made into asset names, request bodies, the
// Kannada legacy guess over them, and the answers of the translation service.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/api.h"
#include "server/assets.h"
#include "server/json.h"
#include "translate/translate.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void path(std::string_view in) {
  std::string name = server::cleanAssetPath(in);
  // A name never leaves the tree and is already clean.
  check(!name.empty() && name.front() != '/' && name.back() != '/');
  check(name.find('\\') == std::string::npos && name.find("//") == std::string::npos);
  check(name != ".." && name.rfind("../", 0) != 0 && name.find("/../") == std::string::npos);
  check(name.size() < 3 || name.compare(name.size() - 3, 3, "/..") != 0);
  check(name.find("/./") == std::string::npos && name.rfind("./", 0) != 0);
  check(server::cleanAssetPath(name) == name);
  server::contentTypeFor(name);
}

// How deep a parsed value nests, walked without recursion (the value may be very deep).
std::size_t depthOf(const nlohmann::json& v) {
  std::size_t most = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    auto [j, d] = todo.back();
    todo.pop_back();
    if (!j->is_structured()) continue;
    most = std::max(most, d + 1);
    for (const auto& child : *j) todo.emplace_back(&child, d + 1);
  }
  return most;
}

void body(std::string_view in) {
  // The depth check agrees with the parser on every text the parser accepts.
  const nlohmann::json parsed = nlohmann::json::parse(in.begin(), in.end(), nullptr, false);
  if (!parsed.is_discarded())
    check(server::withinDepth(in, server::kMaxBodyDepth) == (depthOf(parsed) <= server::kMaxBodyDepth));
  nlohmann::json b = server::decodeBody(in, server::kSaveBody);
  check(b.is_object());
  for (const char* key : {"on", "lang", "mode", "engine", "text"}) {
    server::bodyString(b, key);
    server::bodyBool(b, key);
  }
  // Whatever came in goes out as JSON that reads back, with no markup characters in it.
  std::string out = server::encodeJSON(b);
  check(out.find_first_of("<>&") == std::string::npos);
  check(!nlohmann::json::parse(out, nullptr, false).is_discarded());
  server::looksLegacyKn(in);
}

// A translation service's answer: either a text with no error, or an error with no text.
void google(std::string_view in) {
  translate::result r = translate::parseGoogle(in);
  check(r.ok() || r.text.empty());
  translate::goodResult(r.text);
  // What the API answers with it reads back as the same text.
  const nlohmann::json back = nlohmann::json::parse(
      server::encodeJSON(nlohmann::json{{"text", r.text}, {"from", r.source}}), nullptr, false);
  check(!back.is_discarded());
  check(!r.ok() || (back["text"] == r.text && back["from"] == r.source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: body(in); break;
    case 1: path(in); break;
    default: google(in); break;
  }
  return 0;
}
