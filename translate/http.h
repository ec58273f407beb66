#pragma once
// The small HTTP client the translators need: one request, one whole (capped) answer, an overall
// time-out. http_posix.cpp uses libcurl, http_win.cpp WinHTTP; both verify TLS certificates,
// follow redirects, keep no cookies and send the client's User-Agent on every request.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace translate {

struct httpRequest {
  std::string method = "GET";
  std::string url;  // already escaped
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t maxBody = 8u << 20;  // bytes of the answer kept; the rest is not read
};

struct httpResponse {
  int status = 0;
  std::string reason;  // as the server sent it; may be empty (HTTP/2)
  std::string body;
};

struct HttpClient {
  // Sends one request and reads the answer. Returns an empty string on success, else the
  // transport error's text (never empty). Safe to call from several threads at once.
  virtual std::string send(const httpRequest& req, httpResponse& resp) = 0;
  virtual ~HttpClient() = default;
};

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout, std::string userAgent);

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

// The client all translators share, with the time-out of currentEndpoints() and kUserAgent.
std::shared_ptr<HttpClient> translateClient();

// "404 Not Found": the code and the server's reason phrase, or the standard one when the server
// sent none.
std::string statusLine(const httpResponse& resp);

}  // namespace translate
