// Google's two free endpoints: "gtx" (POST, a nested array answer) and "dict-chrome-ex" (GET).
#include <nlohmann/json.hpp>

#include "translate/endpoints.h"
#include "translate/escape.h"
#include "translate/http.h"
#include "translate/translate.h"

namespace translate {
namespace {

using json = nlohmann::json;

// Bad JSON comes back as a discarded value, not an exception; it is no array, so the callers'
// is_array test catches it.
json parseJson(std::string_view body) {
  return json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
}

result failed(std::string error) { return result{{}, {}, std::move(error)}; }

}  // namespace

// Joins the first string of each part in doc[0] and takes the source language from doc[2]. For
// [[["Hallo ","Hello "],["Welt","world"]],null,"en"] the text is "Hallo Welt" and the source "en".
// Parts of another shape are skipped.
result parseGoogle(std::string_view body) {
  json doc = parseJson(body);
  if (!doc.is_array() || doc.empty()) return failed(kBadResponse);
  result r;
  if (doc[0].is_array()) {
    for (const json& part : doc[0])
      if (part.is_array() && !part.empty() && part[0].is_string()) r.text += part[0].get<std::string>();
  }
  if (doc.size() > 2 && doc[2].is_string()) r.source = doc[2].get<std::string>();
  return r;
}

result translateGoogle(const std::string& text, const std::string& from, const std::string& to) {
  // Holding the pointer keeps this record alive and unchanged for the whole call, even if
  // setEndpoints installs another meanwhile.
  auto where = currentEndpoints();
  if (where->google.empty()) return failed("no address for the service");
  httpRequest req;
  req.method = "POST";
  req.url = where->google + "/translate_a/single?client=gtx&dt=t&sl=" + queryEscape(from) +
            "&tl=" + queryEscape(to);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=utf-8"}};
  req.body = "q=" + queryEscape(text);
  httpResponse resp;
  if (std::string err = translateClient()->send(req, resp); !err.empty()) return failed(err);
  if (resp.status != 200) return failed(statusLine(resp));
  return parseGoogle(resp.body);
}

// Here the text travels in the URL, so its escaped length adds to the address; translateGoogle
// puts it in the body.
result translateGoogle2(const std::string& text, const std::string& from, const std::string& to) {
  auto where = currentEndpoints();
  if (where->google2.empty()) return failed("no address for the service");
  httpRequest req;
  req.url = where->google2 + "/translate_a/t?client=dict-chrome-ex&sl=" + queryEscape(from) +
            "&tl=" + queryEscape(to) + "&q=" + queryEscape(text);
  httpResponse resp;
  if (std::string err = translateClient()->send(req, resp); !err.empty()) return failed(err);
  if (resp.status != 200) return failed(statusLine(resp));
  json doc = parseJson(resp.body);
  if (!doc.is_array() || doc.empty()) return failed(kBadResponse);
  result r;
  // Elements may be arrays that start with the text or plain strings: [["Hallo","en"]] and
  // ["Hallo"] both give "Hallo".
  for (const json& part : doc) {
    if (part.is_array() && !part.empty() && part[0].is_string())
      r.text += part[0].get<std::string>();
    else if (part.is_string())
      r.text += part.get<std::string>();
  }
  if (r.text.empty()) return failed(kBadResponse);
  // The source is the language asked for; none is read from the answer.
  r.source = from;
  return r;
}

}  // namespace translate
