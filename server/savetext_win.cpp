/*
 * Gives USERPROFILE, read as wide text so that non-ASCII names survive, else the current folder.
 */
#include <cstdlib>

#include "server/api.h"

namespace server {

std::filesystem::path userHome() {
  if (const wchar_t* p = _wgetenv(L"USERPROFILE"); p && *p) return p;
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace server
