#include "base/files.h"

namespace disk {

bool replaceFile(Files& files, const std::filesystem::path& target, std::string_view bytes) {
  // The temporary file shares target's folder, so the rename never crosses file systems.
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  if (files.writeDurably(tmp, bytes) && files.replace(tmp, target)) return true;
  files.remove(tmp);
  return false;
}

}  // namespace disk
