#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "server/api.h"

namespace server {

std::filesystem::path userHome() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

int createNewFile(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
  // O_EXCL: a file that appears between the existence check and the write is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 0;
    error = "open " + text::pathUtf8(path) + ": " + std::strerror(errno);
    return -1;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "write " + text::pathUtf8(path) + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return -1;
    }
    done += std::size_t(n);
  }
  if (::close(fd) != 0) {
    error = "close " + text::pathUtf8(path) + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return -1;
  }
  return 1;
}

}  // namespace server
