/*
 * Keeps the one HTTP client that translators share and words a status for error messages. The
 * client is made on first use and held with the time-out it was built for, which is how a changed
 * setting is noticed.
 */
#include "translate/http.h"

#include <mutex>

#include "translate/endpoints.h"

namespace translate {
namespace {

const char* standardReason(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::mutex clientLock;
std::shared_ptr<HttpClient> shared;
// Describes the client in shared and means nothing while that is null; both change together under
// clientLock.
int sharedTimeoutMs = 0;

}  // namespace

// A bare 429 gives "429 Too Many Requests"; a code missing from the table gives just the number.
std::string statusLine(const httpResponse& resp) {
  std::string line = std::to_string(resp.status);
  std::string reason = resp.reason.empty() ? standardReason(resp.status) : resp.reason;
  if (!reason.empty()) line += " " + reason;
  return line;
}

std::shared_ptr<HttpClient> translateClient() {
  // Read before clientLock is taken, so the endpoints lock and this one are never held together.
  const int timeoutMs = currentEndpoints()->timeoutMs;
  std::lock_guard<std::mutex> lock(clientLock);
  // One client for the program's life; a new one only when a test changed the time-out.
  if (!shared || sharedTimeoutMs != timeoutMs) {
    shared = makeHttpClient(std::chrono::milliseconds(timeoutMs), kUserAgent);
    sharedTimeoutMs = timeoutMs;
  }
  // A caller's copy keeps a replaced client alive until its request is done.
  return shared;
}

}  // namespace translate
