// The translators' HTTP client on Linux: libcurl, one easy handle per request so that requests
// from several tasks never share a handle.
#include <curl/curl.h>

#include <mutex>

#include "translate/http.h"

namespace translate {
namespace {

// What the two callbacks share with send for one request. It lives on send's stack, which is
// enough because curl_easy_perform returns only when the transfer is over.
struct transfer {
  httpResponse* resp;
  std::size_t maxBody;
  bool overflow = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  const std::size_t n = size * count;
  // Cannot wrap, since the body never grows past maxBody. With maxBody 100 and 90 bytes kept, a
  // block of 16 adds 10 and sets overflow; a block of exactly 10 fits and lets the transfer go on.
  const std::size_t room = t->maxBody - t->resp->body.size();
  if (n > room) {
    t->resp->body.append(data, room);
    t->overflow = true;
    return 0;  // stop reading: what is kept is all the caller looks at
  }
  t->resp->body.append(data, n);
  return n;
}

// Keeps the reason phrase of the last status line (a redirect brings a new one).
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new answer, so anything kept from the one before must go.
    t->resp->body.clear();
    t->resp->reason.clear();
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the phrase starts at 13. With
      // no second space the reason stays empty and statusLine supplies one.
      std::size_t sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) {
        std::string_view reason = line.substr(sp2 + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
        t->resp->reason = std::string(reason);
      }
    }
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

struct curlClient final : HttpClient {
  std::chrono::milliseconds timeout;
  std::string userAgent;

  curlClient(std::chrono::milliseconds t, std::string ua) : timeout(t), userAgent(std::move(ua)) {
    // Global set-up must run once, before the first handle, even if several clients are made at
    // the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  // Success means that an answer arrived, whatever its status: a 404 also returns an empty string,
  // and callers check resp.status.
  std::string send(const httpRequest& req, httpResponse& resp) override {
    resp = httpResponse{};
    CURL* h = curl_easy_init();
    if (!h) return "cannot start a request";
    transfer t{&resp, req.maxBody};
    // Zeroed so that the first byte later tells whether libcurl wrote a message of its own.
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" pause before the body.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // the path is sent exactly as escaped
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    if (req.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // libcurl keeps only this pointer, so req.body must stay unchanged until perform returns.
      // The explicit size lets the body hold zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
    } else if (req.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    // The code has to be read before the handle is cleaned up; the header list may be freed only
    // after perform, which uses it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);

    // Returning 0 from onBody surfaces as a write error. With overflow set it is the cap at work,
    // and the shortened body counts as a success.
    if (rc == CURLE_WRITE_ERROR && t.overflow) rc = CURLE_OK;
    if (rc != CURLE_OK) {
      std::string err = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      // Drops a partly read answer, so a failed request leaves nothing of it behind.
      resp = httpResponse{};
      return err.empty() ? "network error" : err;
    }
    resp.status = int(code);
    return {};
  }
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout, std::string userAgent) {
  return std::make_unique<curlClient>(timeout, std::move(userAgent));
}

}  // namespace translate
