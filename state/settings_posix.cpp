// The data folder and the settings file operations on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "state/settings.h"

namespace app {
namespace {

void makeDirs(const std::filesystem::path& p) {
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    ::mkdir(cur.c_str(), 0755);  // existing parts fail with EEXIST; other errors show up at save
  }
}

struct posixFiles final : Files {
  bool read(const std::filesystem::path& p, std::string& out) override {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[16384];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;  // also EISDIR: a folder named settings.json is no settings file
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return ok;
  }

  bool writeDurably(const std::filesystem::path& p, std::string_view bytes) override {
    // A fresh file every time: a leftover from a crash (or a link planted in its place) is
    // never written through.
    ::unlink(p.c_str());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
  }

  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name lives in the folder: sync it too, so the replacement survives a power cut.
    std::filesystem::path dir = to.parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }

  void remove(const std::filesystem::path& p) override { ::unlink(p.c_str()); }
};

std::filesystem::path envPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

Files& systemFiles() {
  static posixFiles files;
  return files;
}

std::filesystem::path dataDir() {
  // XDG: a relative XDG_DATA_HOME is to be ignored.
  std::filesystem::path base = envPath("XDG_DATA_HOME");
  if (!base.is_absolute()) {
    std::filesystem::path home = envPath("HOME");
    base = home.empty() ? std::filesystem::path() : home / ".local" / "share";
  }
  std::filesystem::path dir = base.empty() ? std::filesystem::path(kDataFolderName) : base / kDataFolderName;
  makeDirs(dir);
  return dir;
}

}  // namespace app
