// Connection attempts with a time-out on POSIX sockets: non-blocking connect, then poll.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "translate/tcp.h"

namespace translate {

bool tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  // The clock starts before the name look-up, so with 2500 ms allowed and 900 ms spent there, 1600
  // ms are left for all addresses together.
  const auto deadline = clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      pollfd p{fd, POLLOUT, 0};
      // A negative time-out makes poll wait without limit, so a spent deadline must skip the call.
      if (left.count() > 0 && poll(&p, 1, int(left.count())) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable means only that the attempt has ended; SO_ERROR tells a connection (0) from a
        // refusal.
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    close(fd);
    if (clock::now() >= deadline) break;
  }
  freeaddrinfo(found);
  return ok;
}

}  // namespace translate
