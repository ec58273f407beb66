// The data folder on Linux.
#include <sys/stat.h>

#include <cstdlib>

#include "base/files.h"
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

}  // namespace

std::filesystem::path dataDir() {
  // XDG: a relative XDG_DATA_HOME is to be ignored.
  std::filesystem::path base = disk::environmentPath("XDG_DATA_HOME");
  if (!base.is_absolute()) {
    std::filesystem::path home = disk::environmentPath("HOME");
    base = home.empty() ? std::filesystem::path() : home / ".local" / "share";
  }
  std::filesystem::path dir = base.empty() ? std::filesystem::path(kDataFolderName) : base / kDataFolderName;
  makeDirs(dir);
  return dir;
}

}  // namespace app
