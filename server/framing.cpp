#include "server/framing.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace server {
namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set by endAfterAnswer for the request this thread is answering.
thread_local bool endRequested = false;

// Bytes read from the socket at once; also what a small read by httplib's line reader is served from.
constexpr std::size_t kChunk = 16384;
// After an answer that leaves a request unread, what is still coming is read and thrown away for
// a moment before the socket closes: closing with unread bytes resets the connection, and the
// client could lose the answer with it.
constexpr milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 1u << 20;
// A wait for the next request looks this often whether the server is stopping.
constexpr milliseconds kStopCheck{250};

long long millisOf(clock_type::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

bool readable(socket_t sock, long long ms) {
  if (ms <= 0) return false;
  return httplib::detail::select_read(sock, time_t(ms / 1000), time_t(ms % 1000 * 1000)) > 0;
}

class framedStream final : public httplib::Stream {
 public:
  enum class head { kReady, kGone, kTooLarge };

  framedStream(socket_t sock, const requestLimits& l)
      : sock_(sock),
        limits_(l),
        inner_(sock, time_t(l.quiet.count() / 1000), time_t(l.quiet.count() % 1000 * 1000),
               time_t(l.writeTime.count() / 1000), time_t(l.writeTime.count() % 1000 * 1000)) {}

  // Whether a next request starts within the idle time; false too when the server stops.
  bool awaitRequest(const std::atomic<socket_t>& listener) {
    if (off_ < buf_.size()) return true;
    for (auto until = clock_type::now() + limits_.idle; listener != INVALID_SOCKET;) {
      const long long left = millisOf(until - clock_type::now());
      if (left <= 0) return false;
      if (readable(sock_, std::min<long long>(left, kStopCheck.count()))) return true;
    }
    return false;
  }

  // Reads until the blank line that ends the head, within the head's bounds and time.
  head readHead() {
    const auto deadline = clock_type::now() + limits_.headTime;
    std::size_t lines = 0, lineStart = off_, scan = off_;
    for (;;) {
      for (; scan < buf_.size(); ++scan) {
        if (buf_[scan] != '\n') continue;
        const std::size_t len = scan + 1 - lineStart;
        const bool blank = len == 1 || (len == 2 && buf_[lineStart] == '\r');
        if (blank && lines == 0) {
          // Empty lines before a request line are skipped, as a client may send one after a body.
          buf_.erase(lineStart, len);
          scan = lineStart - 1;
          continue;
        }
        if (blank) {
          if (scan + 1 - off_ > limits_.headBytes) return head::kTooLarge;
          headEnd_ = scan + 1;
          bodyStart_ = clock_type::now();
          bodyRead_ = 0;
          return head::kReady;
        }
        if (++lines > limits_.headLines) return head::kTooLarge;
        lineStart = scan + 1;
      }
      if (buf_.size() - off_ > limits_.headBytes) return head::kTooLarge;
      if (fill(deadline) <= 0) return head::kGone;
    }
  }

  // Keeps what came after the request httplib has read, which starts the next one.
  void nextRequest() {
    buf_.erase(0, off_);
    off_ = 0;
    headEnd_ = 0;
  }

  bool is_readable() const override { return off_ < buf_.size() || readable(sock_, limits_.quiet.count()); }
  bool is_writable() const override { return inner_.is_writable(); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (off_ == buf_.size()) {
      nextRequest();
      if (size >= kChunk) {
        if (!readable(sock_, waitForBody())) return -1;
        const ssize_t n = httplib::detail::read_socket(sock_, ptr, size, 0);
        if (n > 0) bodyRead_ += std::size_t(n);
        return n;
      }
      const ssize_t n = fill(clock_type::now() + milliseconds(waitForBody()));
      if (n <= 0) return n;
      bodyRead_ += std::size_t(n);
    }
    const std::size_t n = std::min(size, buf_.size() - off_);
    std::copy_n(buf_.data() + off_, n, ptr);
    off_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override { return inner_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    inner_.get_remote_ip_and_port(ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    inner_.get_local_ip_and_port(ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Reads once into the buffer, waiting until the deadline at the most: bytes read, 0 when the
  // client closed, -1 when nothing came in time.
  ssize_t fill(clock_type::time_point deadline) {
    const long long left = millisOf(deadline - clock_type::now());
    if (!readable(sock_, std::min<long long>(left, limits_.quiet.count()))) return -1;
    char tmp[kChunk];
    const ssize_t n = httplib::detail::read_socket(sock_, tmp, sizeof tmp, 0);
    if (n > 0) buf_.append(tmp, std::size_t(n));
    return n;
  }

  // How long the body's next bytes may take: the quiet time, or less when the body's deadline
  // (its grace plus the time its bytes so far were allowed at the least rate) is nearer.
  long long waitForBody() const {
    const double allowed = double(limits_.bodyGrace.count()) +
                           1000.0 * double(bodyRead_) / double(std::max<std::size_t>(limits_.bodyRate, 1));
    const long long left = (long long)allowed - millisOf(clock_type::now() - bodyStart_);
    return std::min<long long>(left, limits_.quiet.count());
  }

  socket_t sock_;
  const requestLimits& limits_;
  httplib::detail::SocketStream inner_;  // writes and addresses
  std::string buf_;                      // bytes read from the socket; off_ of them handed out
  std::size_t off_ = 0;
  std::size_t headEnd_ = 0;
  clock_type::time_point bodyStart_{};
  std::size_t bodyRead_ = 0;
};

void lingerAndClose(socket_t sock) {
#ifdef _WIN32
  ::shutdown(sock, SD_SEND);
#else
  ::shutdown(sock, SHUT_WR);
#endif
  char buf[kChunk];
  std::size_t total = 0;
  for (auto until = clock_type::now() + kLingerTime; total < kLingerBytes;) {
    if (!readable(sock, millisOf(until - clock_type::now()))) break;
    const ssize_t n = httplib::detail::read_socket(sock, buf, sizeof buf, 0);
    if (n <= 0) break;
    total += std::size_t(n);
  }
  httplib::detail::close_socket(sock);
}

void answerHeadTooLarge(framedStream& strm) {
  static const std::string body = "{\"error\":\"headers too large\"}\n";
  const std::string answer =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  strm.write(answer.data(), answer.size());
}

}  // namespace

framedServer::framedServer(const requestLimits& limits) : limits_(limits) {}

bool framedServer::process_and_close_socket(socket_t sock) {
  bool linger = false;
  {
    framedStream strm(sock, limits_);
    for (std::size_t n = 1; n <= limits_.requestsPerConnection && strm.awaitRequest(svr_sock_); ++n) {
      const framedStream::head h = strm.readHead();
      if (h == framedStream::head::kTooLarge) {
        answerHeadTooLarge(strm);
        linger = true;
        break;
      }
      if (h != framedStream::head::kReady) break;
      endRequested = false;
      bool closed = false;
      const bool ok = process_request(strm, n == limits_.requestsPerConnection, closed, nullptr);
      if (endRequested) linger = true;
      if (!ok || closed || endRequested) break;
      strm.nextRequest();
    }
  }
  if (linger) {
    lingerAndClose(sock);
  } else {
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
  }
  return true;
}

void endAfterAnswer(httplib::Response& w) {
  endRequested = true;
  w.set_header("Connection", "close");
}

long long declaredLength(const httplib::Request& req) {
  if (req.get_header_value_count("Content-Length") != 1) return -1;
  const std::string v = req.get_header_value("Content-Length");
  long long n = -1;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return -1;
  return n;
}

}  // namespace server
