// The document's files on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "document/zip_io.h"

namespace document::zipio {

// Opens, positions and syncs files with POSIX calls under stdio streams. Both open functions get a
// descriptor first, because open takes the close-on-exec and exclusive-create flags. After fdopen
// succeeds the stream owns the descriptor; before that, each failure path has to close it.
std::FILE* platformOpenRead(const std::filesystem::path& p, std::string& error) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = platformErrorText(errno);
    return nullptr;
  }
  // A folder opens too; only a regular file is a document.
  struct stat st;
  const int statted = ::fstat(fd, &st);
  if (statted != 0 || !S_ISREG(st.st_mode)) {
    // The text is made before close, which could change errno. A folder gives EISDIR, a pipe or
    // device EINVAL.
    error = platformErrorText(statted != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    error = platformErrorText(errno);
    ::close(fd);
  }
  return f;
}

std::FILE* platformCreateNew(const std::filesystem::path& p, bool& taken, std::string& error) {
  // O_EXCL makes the check and the creation one step, so an existing file is never opened or
  // truncated.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    error = platformErrorText(errno);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    error = platformErrorText(errno);
    ::close(fd);
    ::unlink(p.c_str());
  }
  return f;
}

int platformSeek(std::FILE* f, std::uint64_t offset, int origin) {
  return ::fseeko(f, off_t(offset), origin);
}

std::uint64_t platformTell(std::FILE* f) {
  const off_t at = ::ftello(f);
  return at < 0 ? std::uint64_t(-1) : std::uint64_t(at);
}

bool platformSync(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

std::string platformErrorText(int err) { return std::strerror(err); }

}  // namespace document::zipio
