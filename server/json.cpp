#include "server/json.h"

namespace server {
namespace {

template <class J>
std::string encode(const J& value) {
  std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The three characters only ever occur inside strings, so a plain pass over the text is exact.
  std::string out;
  out.reserve(raw.size() + 16);
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

const nlohmann::json* field(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  if (auto it = body.find(key); it != body.end()) return &*it;
  for (auto it = body.begin(); it != body.end(); ++it)
    if (sameIgnoringAsciiCase(it.key(), key)) return &it.value();
  return nullptr;
}

}  // namespace

bool withinDepth(std::string_view text, std::size_t most) {
  // Outside strings every bracket is structure; inside, only a quote that no backslash escapes
  // ends the string. The parser splits the text the same way, so for any text it accepts this
  // depth is its depth.
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > most) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

std::string encodeJSON(const nlohmann::json& value) { return encode(value); }
std::string encodeJSON(const nlohmann::ordered_json& value) { return encode(value); }

void writeJSON(httplib::Response& w, int status, const nlohmann::json& value) {
  w.status = status;
  w.set_content(encodeJSON(value) + "\n", "application/json");
}

void writeJSON(httplib::Response& w, int status, const nlohmann::ordered_json& value) {
  w.status = status;
  w.set_content(encodeJSON(value) + "\n", "application/json");
}

nlohmann::json decodeBody(std::string_view body, std::size_t cap) {
  if (body.empty() || body.size() > cap || !withinDepth(body, kMaxBodyDepth)) return nlohmann::json::object();
  nlohmann::json v = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  // Moved, never copied: a copy of a parsed value recurses once per level of nesting.
  if (!v.is_object()) return nlohmann::json::object();
  return v;
}

std::string bodyString(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* f = field(body, key);
  return f && f->is_string() ? f->get<std::string>() : std::string();
}

std::optional<bool> bodyBool(const nlohmann::json& body, std::string_view key) {
  const nlohmann::json* f = field(body, key);
  if (f && f->is_boolean()) return f->get<bool>();
  return std::nullopt;
}

}  // namespace server
