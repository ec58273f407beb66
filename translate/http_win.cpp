// The translators' HTTP client on Windows: WinHTTP in synchronous mode. winhttp.dll is not linked;
// its functions are looked up once, on first use. WinHTTP's time-outs are per step, so each step
// gets what is left of the request's overall time.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "translate/http.h"

namespace translate {
namespace {

// Looks up one export and stores it with the type of f. A missing name leaves f null, which ok()
// detects; the name and the member must match, as the cast hides a mix-up.
template <class F>
void bind(HMODULE m, F& f, const char* name) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// The WinHTTP functions as pointers. decltype takes each signature from the header without calling
// the function, so no import is needed. The module is not unloaded, so the pointers stay valid.
struct winHttpApi {
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  winHttpApi() {
    // Searches the system directory only, so a file of the same name beside the program is not
    // picked up.
    HMODULE m = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return;
    bind(m, open, "WinHttpOpen");
    bind(m, connect, "WinHttpConnect");
    bind(m, openRequest, "WinHttpOpenRequest");
    bind(m, setTimeouts, "WinHttpSetTimeouts");
    bind(m, setOption, "WinHttpSetOption");
    bind(m, sendRequest, "WinHttpSendRequest");
    bind(m, receiveResponse, "WinHttpReceiveResponse");
    bind(m, queryHeaders, "WinHttpQueryHeaders");
    bind(m, readData, "WinHttpReadData");
    bind(m, closeHandle, "WinHttpCloseHandle");
    bind(m, crackUrl, "WinHttpCrackUrl");
  }
  // All or nothing: after this one test in the client's constructor, the rest of the code calls
  // through the pointers without checking them. A newly bound function must be added here.
  bool ok() const {
    return open && connect && openRequest && setTimeouts && setOption && sendRequest && receiveResponse &&
           queryHeaders && readData && closeHandle && crackUrl;
  }
};

const winHttpApi& api() {
  // A function-local static is built on the first call, and the language makes other threads wait
  // until it is ready.
  static const winHttpApi a;
  return a;
}

// UTF-8 to UTF-16 in two calls, the first to learn the length and the second to fill the buffer.
// Empty input returns early because the API treats a length of 0 as an error.
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Gives a text for any code, never an empty one, because send signals success with an empty
// string.
std::string errorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "request timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "host name not resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection reset";
    case ERROR_WINHTTP_SECURE_FAILURE: return "secure connection failed";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "bad address";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "invalid server response";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "redirect failed";
    default: return "network error " + std::to_string(code);
  }
}

// Closes a WinHTTP handle at the end of its scope. Copying is off, as two owners would close the
// same handle twice.
struct handle {
  HINTERNET h = nullptr;
  explicit handle(HINTERNET x) : h(x) {}
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  ~handle() {
    if (h) api().closeHandle(h);
  }
};

// One session serves all requests of the client, while each send opens its own connection and
// request handles, so concurrent calls share nothing but the session.
struct winHttpClient final : HttpClient {
  std::chrono::milliseconds timeout;
  HINTERNET session = nullptr;

  winHttpClient(std::chrono::milliseconds t, const std::string& userAgent) : timeout(t) {
    // The constructor reports no failure. The session stays null, and send then answers "no HTTP
    // client" before it touches any function pointer.
    if (!api().ok()) return;
    std::wstring ua = wide(userAgent);
    // The system's proxy settings; the automatic kind needs Windows 8.1, so fall back.
    session = api().open(ua.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
      session = api().open(ua.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
  }
  ~winHttpClient() override {
    if (session) api().closeHandle(session);
  }

  std::string send(const httpRequest& req, httpResponse& resp) override {
    resp = httpResponse{};
    if (!session) return "no HTTP client";
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    // Milliseconds until the deadline, never below 1, because WinHTTP takes 0 as no time limit.
    // With a time-out of 9000 and 2500 already spent it gives 6500.
    auto left = [&]() -> int {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      return ms < 1 ? 1 : int(ms);
    };

    std::wstring url = wide(req.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into url and a length instead of a
    // copy. The pieces are not zero-terminated, so they are copied below by length, and url must
    // outlive parts.
    parts.dwHostNameLength = DWORD(-1);
    parts.dwUrlPathLength = DWORD(-1);
    parts.dwExtraInfoLength = DWORD(-1);
    if (!api().crackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) return errorText(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return "bad address";
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    handle conn(api().connect(session, host.c_str(), parts.nPort, 0));
    if (!conn.h) return errorText(GetLastError());
    // The URL arrives already escaped, so WinHTTP must leave it as it is.
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
    std::wstring method = wide(req.method);
    // Declared after conn, so it is destroyed first: the request closes before its connection.
    handle request(api().openRequest(conn.h, method.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    // The error text is built before the handles' destructors run, so closing them cannot disturb
    // the code that GetLastError returns.
    if (!request.h) return errorText(GetLastError());

    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    api().setOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
    DWORD decompress = WINHTTP_DECOMPRESSION_FLAG_ALL;  // absent before Windows 8.1: then plain bodies
    api().setOption(request.h, WINHTTP_OPTION_DECOMPRESSION, &decompress, sizeof decompress);
    // The four values are for resolving, connecting, sending and receiving, in that order; the
    // read loop renews the last one.
    api().setTimeouts(request.h, left(), left(), left(), left());

    std::wstring headers;
    for (const auto& [name, value] : req.headers) headers += wide(name) + L": " + wide(value) + L"\r\n";
    // A header length of -1 tells WinHTTP to measure the zero-terminated string itself. The body's
    // size is passed twice, as the part sent now and as the total, because all of it goes out at
    // once.
    if (!api().sendRequest(request.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                           headers.empty() ? 0 : DWORD(-1L),
                           req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data()),
                           DWORD(req.body.size()), DWORD(req.body.size()), 0))
      return errorText(GetLastError());
    if (!api().receiveResponse(request.h, nullptr)) return errorText(GetLastError());

    DWORD code = 0, size = sizeof code;
    if (!api().queryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
      return errorText(GetLastError());
    wchar_t reason[256];
    // Counted in bytes, not characters: 512 going in, and for "OK" 4 coming out, hence the
    // division by the character size. A phrase that does not fit fails the call, and the reason
    // simply stays empty.
    DWORD reasonSize = sizeof reason;
    if (api().queryHeaders(request.h, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason,
                           &reasonSize, WINHTTP_NO_HEADER_INDEX))
      resp.reason = narrow(std::wstring(reason, reasonSize / sizeof(wchar_t)));

    char buf[16384];
    // Reaching maxBody ends the loop without an error, so a long answer is cut short and still
    // succeeds, as in the libcurl client.
    while (resp.body.size() < req.maxBody) {
      // The receive time-out starts anew with each read, so a server that sends a little at a time
      // would never trip it; this check holds the total.
      if (clock::now() >= deadline) {
        resp = httpResponse{};
        return errorText(ERROR_WINHTTP_TIMEOUT);
      }
      DWORD receive = DWORD(left());
      api().setOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
      // Never asks for more than the cap allows: with maxBody 20000 and one full read of 16384
      // done, the next asks for 3616.
      DWORD want = DWORD(std::min<std::size_t>(sizeof buf, req.maxBody - resp.body.size()));
      DWORD got = 0;
      if (!api().readData(request.h, buf, want, &got)) {
        DWORD err = GetLastError();
        resp = httpResponse{};
        return errorText(err);
      }
      // A successful read of no bytes marks the end of the answer.
      if (got == 0) break;
      resp.body.append(buf, got);
    }
    // Set last, so the status stays 0 unless the whole exchange worked.
    resp.status = int(code);
    return {};
  }
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout, std::string userAgent) {
  return std::make_unique<winHttpClient>(timeout, userAgent);
}

}  // namespace translate
