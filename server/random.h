#pragma once
// Secrets for pairing: bytes from the system's cryptographic random source.
#include <cstddef>
#include <string>

namespace server {

// Fills buf from the system's source (random_posix.cpp, random_win.cpp); false if it failed.
bool randomBytes(void* buf, std::size_t n);

// n random bytes as 2n lower-case hexadecimal digits, high half first. Empty when the system's
// source fails, which a caller must treat as failure rather than use a weaker secret.
std::string randHex(std::size_t n);

}  // namespace server
