/*
 * Builds whole-file replacement and moving a file aside purely from calls on the Files passed in,
 * so both run unchanged on either system.
 */
#include "base/files.h"

#include <cstdio>

namespace disk {

bool replaceFile(Files& files, const std::filesystem::path& target, std::string_view bytes) {
  // The temporary file shares target's folder, so the rename never crosses file systems.
  std::filesystem::path tmp = target;
  // += extends the file name itself instead of adding a path component: "a.json" becomes
  // "a.json.tmp".
  tmp += ".tmp";
  if (files.writeDurably(tmp, bytes) && files.replace(tmp, target)) return true;
  files.remove(tmp);
  return false;
}

std::string keepAside(Files& files, const std::filesystem::path& file, std::time_t now) {
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const std::string base = file.filename().string() + ".bad-" + stamp;
  // Two moves within one second share a stamp, so the second meets kTaken and tries "-2"; once
  // "-100" is taken too, the result is "".
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    switch (files.moveNew(file, file.parent_path() / name)) {
      case created::kWritten: return name;
      case created::kTaken: continue;
      case created::kFailed: return "";
    }
  }
  return "";
}

}  // namespace disk
