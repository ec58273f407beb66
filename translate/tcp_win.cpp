// Connection attempts with a time-out on Winsock: non-blocking connect, then WSAPoll. ws2_32.dll
// is not linked; its functions are looked up once, on first use.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "translate/tcp.h"

namespace translate {
namespace {

// F is deduced from the field, so each pointer gets the type of its own function. A name the
// library lacks leaves null, which the constructor tests for.
template <class F>
void bind(HMODULE m, F& f, const char* name) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Filled once by the constructor; the pointers may be called only when started is true. The
// library stays loaded and Winsock stays started, since there is no destructor.
struct winsockApi {
  decltype(&WSAStartup) startup = nullptr;
  decltype(&getaddrinfo) resolve = nullptr;
  decltype(&freeaddrinfo) freeResolved = nullptr;
  decltype(&socket) open = nullptr;
  decltype(&ioctlsocket) ioctl = nullptr;
  decltype(&connect) connectTo = nullptr;
  decltype(&WSAGetLastError) lastError = nullptr;
  decltype(&WSAPoll) poll = nullptr;
  decltype(&getsockopt) getOption = nullptr;
  decltype(&closesocket) close = nullptr;
  bool started = false;
  winsockApi() {
    // The flag limits the search to the system directory, so a ws2_32.dll beside the program is
    // not picked up.
    HMODULE m = LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m) return;
    bind(m, startup, "WSAStartup");
    bind(m, resolve, "getaddrinfo");
    bind(m, freeResolved, "freeaddrinfo");
    bind(m, open, "socket");
    bind(m, ioctl, "ioctlsocket");
    bind(m, connectTo, "connect");
    bind(m, lastError, "WSAGetLastError");
    bind(m, poll, "WSAPoll");
    bind(m, getOption, "getsockopt");
    bind(m, close, "closesocket");
    WSADATA data;
    // The order matters: && stops at the first null pointer, so startup runs only when every
    // function was found.
    started = startup && resolve && freeResolved && open && ioctl && connectTo && lastError && poll &&
              getOption && close && startup(MAKEWORD(2, 2), &data) == 0;
  }
};

const winsockApi& api() {
  // A local static is initialised once even when several probe threads arrive together; the others
  // wait for it.
  static const winsockApi a;
  return a;
}

}  // namespace

bool tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  const winsockApi& ws = api();
  if (!ws.started) return false;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (ws.resolve(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    SOCKET s = ws.open(a->ai_family, a->ai_socktype, a->ai_protocol);
    // SOCKET is unsigned, so a failure cannot be recognised by a negative value.
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ws.ioctl(s, FIONBIO, &nonBlocking);
    if (ws.connectTo(s, a->ai_addr, int(a->ai_addrlen)) == 0) {
      ok = true;
    } else if (ws.lastError() == WSAEWOULDBLOCK) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      WSAPOLLFD p{};
      p.fd = s;
      p.events = POLLWRNORM;
      // WSAPoll also returns 1 when only an error or hang-up is reported, so the count alone does
      // not prove that the socket became writable.
      if (left.count() > 0 && ws.poll(&p, 1, int(left.count())) == 1 && (p.revents & POLLWRNORM)) {
        int err = 0;
        int len = sizeof err;
        ok = ws.getOption(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
      }
    }
    ws.close(s);
    // The addresses share one deadline; once it has passed, the rest are not tried.
    if (clock::now() >= deadline) break;
  }
  ws.freeResolved(found);
  return ok;
}

}  // namespace translate
