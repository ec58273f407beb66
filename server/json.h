#pragma once
// The JSON convention of the program's HTTP answers and request bodies.
#include <httplib.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Compact JSON with <, > and & inside strings written as \u003c, \u003e and \u0026, so that an
// answer can never be read as markup; text that is not UTF-8 is written with U+FFFD in its place.
// Objects of nlohmann::json keep their keys in ascending byte order, ordered_json its own order.
std::string encodeJSON(const nlohmann::json& value);
std::string encodeJSON(const nlohmann::ordered_json& value);

// Content-Type "application/json", the status, then the value and a line feed.
void writeJSON(httplib::Response& w, int status, const nlohmann::json& value);
void writeJSON(httplib::Response& w, int status, const nlohmann::ordered_json& value);

// The deepest nesting of arrays and objects a request body may have. Copying, printing or
// comparing a parsed value recurses once per level, so a body nested 100,000 deep would run a
// thread out of stack; no page sends more than a few levels.
inline constexpr std::size_t kMaxBodyDepth = 64;

// Whether text nests arrays and objects no deeper than most, brackets inside strings not
// counted. One pass, before the text is parsed.
bool withinDepth(std::string_view text, std::size_t most);

// A request body as one JSON value. A body that is longer than cap, empty, malformed, nested
// deeper than kMaxBodyDepth, or not an object counts as the empty request: an empty object.
nlohmann::json decodeBody(std::string_view body, std::size_t cap);

// Body fields, the key matched without regard to the case of ASCII letters (an exact match wins
// over one that differs in case). A field of another type counts as absent.
std::string bodyString(const nlohmann::json& body, std::string_view key);
std::optional<bool> bodyBool(const nlohmann::json& body, std::string_view key);

}  // namespace server
