// The document's files on Windows: wide names, so that any file name the user has opens.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "document/zip_io.h"

namespace document::zipio {

// Does the same work through the Microsoft C runtime, whose wide calls take the path's own
// characters. Failures come back through errno, and its text is taken before any clean-up call can
// change it.
std::FILE* platformOpenRead(const std::filesystem::path& p, std::string& error) {
  std::FILE* f = ::_wfopen(p.c_str(), L"rb");
  if (!f) error = platformErrorText(errno);
  return f;
}

std::FILE* platformCreateNew(const std::filesystem::path& p, bool& taken, std::string& error) {
  // _O_BINARY keeps newline bytes in the zip data from being written as CR LF.
  const int fd =
      ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    taken = errno == EEXIST;
    error = platformErrorText(errno);
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, "wb");
  if (!f) {
    // The descriptor is closed before the unlink, as Windows will not delete a file this process
    // still holds open.
    error = platformErrorText(errno);
    ::_close(fd);
    ::_wunlink(p.c_str());
  }
  return f;
}

int platformSeek(std::FILE* f, std::uint64_t offset, int origin) {
  // The 64-bit calls are needed because long has 32 bits on Windows.
  return ::_fseeki64(f, static_cast<__int64>(offset), origin);
}

std::uint64_t platformTell(std::FILE* f) {
  const __int64 at = ::_ftelli64(f);
  return at < 0 ? std::uint64_t(-1) : std::uint64_t(at);
}

bool platformSync(std::FILE* f) { return ::_commit(::_fileno(f)) == 0; }

std::string platformErrorText(int err) { return std::strerror(err); }

}  // namespace document::zipio
