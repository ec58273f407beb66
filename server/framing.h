#pragma once
// How much and how slowly a client may send before it is cut off. httplib reads a request's head
// without a bound on its lines and waits on every read for as long as its time-out allows, so a
// client sending a byte now and then holds a task for good; this server reads each head itself
// against these bounds before httplib parses it, and reads bodies against a deadline.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace server {

struct requestLimits {
  std::size_t headLines = 101;                // the request line and 100 header fields
  std::size_t headBytes = 16384;              // the head with its line ends and its closing blank line
  std::chrono::milliseconds headTime{10000};  // for the whole head, from its first byte
  std::chrono::milliseconds idle{5000};       // between two requests of one connection
  std::chrono::milliseconds quiet{5000};      // the longest wait for a request's next bytes
  // A body may take bodyGrace, and then as long as it keeps an average of bodyRate bytes a
  // second: a photo over slow Wi-Fi goes through, a body that trickles in is cut.
  std::chrono::milliseconds bodyGrace{10000};
  std::size_t bodyRate = 16384;
  std::chrono::milliseconds writeTime{30000};  // a client that takes nothing for this long is gone
  std::size_t requestsPerConnection = 1000;
};

// An httplib server whose connections are read under limits. A head over its bounds is answered
// 431 and the connection closed; one that does not arrive in time, or a body that is too slow,
// ends the connection without an answer.
class framedServer : public httplib::Server {
 public:
  explicit framedServer(const requestLimits& limits);
  const requestLimits& limits() const { return limits_; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  requestLimits limits_;
};

// Called by a handler that answers without reading the request's body (a refusal, a body over
// its cap): the connection closes once the answer is written, so the unread rest can never be
// taken for a next request. Only on a framedServer's own task.
void endAfterAnswer(httplib::Response& w);

// The declared Content-Length of a request: -1 when there is none or it is not a plain number.
long long declaredLength(const httplib::Request& req);

}  // namespace server
