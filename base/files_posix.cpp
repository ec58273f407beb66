// The file operations on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/utf8.h"

namespace disk {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

struct posixFiles final : Files {
  bool read(const std::filesystem::path& p, std::string& out) override {
    // O_NONBLOCK: a pipe planted under the name must not hang the reader; it is no file anyway.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    out.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return ok;
  }

  std::optional<std::uintmax_t> size(const std::filesystem::path& p) override {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::uintmax_t(st.st_size);
  }

  bool writeDurably(const std::filesystem::path& p, std::string_view bytes) override {
    // A fresh file every time: a leftover from a crash (or a link planted in its place) is
    // never written through.
    ::unlink(p.c_str());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
  }

  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name lives in the folder: sync it too, so the replacement survives a power cut.
    const std::filesystem::path dir = to.parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }

  void remove(const std::filesystem::path& p) override { ::unlink(p.c_str()); }

  created createNew(const std::filesystem::path& p, std::string_view bytes, std::string& error) override {
    // O_EXCL: a file that appears between the existence check and the write is never overwritten.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return created::kTaken;
      error = "open " + text::pathUtf8(p) + ": " + std::strerror(errno);
      return created::kFailed;
    }
    if (!writeAll(fd, bytes)) {
      error = "write " + text::pathUtf8(p) + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(p.c_str());
      return created::kFailed;
    }
    if (::close(fd) != 0) {
      error = "close " + text::pathUtf8(p) + ": " + std::strerror(errno);
      ::unlink(p.c_str());
      return created::kFailed;
    }
    return created::kWritten;
  }

  created moveNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // A second name, then the first one dropped: link never replaces an existing to.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return created::kWritten;
    }
    if (errno == EEXIST) return created::kTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) return created::kFailed;
    // A file system without hard links: the check and the rename are two steps there.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return created::kTaken;
    return ::rename(from.c_str(), to.c_str()) == 0 ? created::kWritten : created::kFailed;
  }
};

}  // namespace

Files& systemFiles() {
  static posixFiles files;
  return files;
}

std::filesystem::path environmentPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace disk
