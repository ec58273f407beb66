#pragma once
// A TCP connection attempt for the connectivity probe; tcp_posix.cpp and tcp_win.cpp.
#include <chrono>
#include <string>

namespace translate {

// Resolves host and connects to port within timeout (both together), then closes at once.
bool tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace translate
