/*
 * Fills a buffer from getrandom and reads whatever is still missing from /dev/urandom.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "server/random.h"

namespace server {

bool randomBytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    // The call may give fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // at got.
    ssize_t r = getrandom(p + got, n - got, 0);
    if (r > 0) {
      got += std::size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  if (got == n) return true;
  // A kernel without getrandom: the device gives the same source.
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  bool ok = std::fread(p + got, 1, n - got, f) == n - got;
  std::fclose(f);
  return ok;
}

}  // namespace server
