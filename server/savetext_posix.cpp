/*
 * Gives HOME, else the current folder, or an empty path when both fail.
 */
#include <cstdlib>

#include "server/api.h"

namespace server {

std::filesystem::path userHome() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace server
