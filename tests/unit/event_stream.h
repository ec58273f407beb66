#pragma once
// A page's "/api/events" connection in the tests, read off a raw socket with the chunks undone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "test_token.h"

namespace testing_http {

using namespace std::chrono_literals;

// One "/api/events" connection read byte by byte off the socket, chunks undone.
struct rawStream {
  int fd = -1;
  std::string raw;      // bytes not yet taken apart
  std::string headers;  // the answer's head, once read
  std::string text;     // the stream's content so far
  bool ended = false;

  rawStream(int port, const std::string& extraHeaders = "", int receiveBuffer = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ended = true;
      return;
    }
    std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                      server::kTokenHeader + ": " + kTestToken + "\r\n" + extraHeaders + "\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~rawStream() { hangUp(); }
  void hangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  void takeApart() {
    if (headers.empty()) {
      std::size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos) return;
      headers = raw.substr(0, end + 4);
      raw.erase(0, end + 4);
      if (headers.find("chunked") == std::string::npos) {  // a plain answer: its body as it is
        text += raw;
        raw.clear();
      }
    }
    if (headers.find("chunked") == std::string::npos) {
      text += raw;
      raw.clear();
      return;
    }
    for (;;) {
      std::size_t line = raw.find("\r\n");
      if (line == std::string::npos) return;
      std::size_t size = std::stoul(raw.substr(0, line), nullptr, 16);
      if (size == 0) {
        ended = true;
        return;
      }
      if (raw.size() < line + 2 + size + 2) return;
      text.append(raw, line + 2, size);
      raw.erase(0, line + 2 + size + 2);
    }
  }

  // Reads until the content holds `part` (true) or the connection ends or `limit` passes.
  bool readUntil(const std::string& part, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    std::size_t from = 0;  // only the new text can hold it, so a long stream is not searched again
    while (text.find(part, from) == std::string::npos) {
      from = text.size() < part.size() ? 0 : text.size() - part.size() + 1;
      if (ended || fd < 0) return false;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) return false;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ended = true;
        return false;
      }
      raw.append(buf, std::size_t(n));
      takeApart();
    }
    return true;
  }
};

}  // namespace testing_http
