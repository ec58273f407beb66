// The result's folder in the desktop's file manager: xdg-open on the folder (it cannot select a
// file), started without a shell and left to run on its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "server/document_api.h"
#include "server/window.h"

namespace server {

bool showInFolder(const std::filesystem::path& file) {
  const char* pathValue = std::getenv("PATH");
  const std::string opener = findOnPath(pathValue ? pathValue : "", {"xdg-open"}).string();
  if (opener.empty()) return false;
  const std::string folder = file.parent_path().string();
  // Made before the fork: the child may only call what is safe between fork and exec.
  char* const argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(folder.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // A grandchild runs the opener, so that nothing is left for this program to reap; it keeps
    // none of this program's files or sockets.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 ? most : 1024); ++fd) ::close(fd);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace server
