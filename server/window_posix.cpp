// The app window on Linux: a Chromium-family browser from PATH, started with posix_spawn.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "state/state.h"
#include "server/events.h"
#include "server/window.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// Browsers this program started that have not ended yet; each has a task waiting to reap it.
std::mutex childLock;
std::set<pid_t> children;

bool executableFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

struct posixWindow final : WindowSystem {
  // There is no portable way to list another program's windows. A browser we started that is
  // still running, with a page holding its event stream, is taken for an open window; anything
  // else launches, and a launch on a running browser's profile only opens a window in it.
  // Nothing here can raise it. Lock order: windowLock is held by the caller; stateLock is only
  // read here and never held by anyone who waits for windowLock.
  bool raiseAppWindow() override {
    {
      std::lock_guard<std::mutex> lock(childLock);
      if (children.empty()) return false;
    }
    std::lock_guard<std::mutex> lock(app::stateLock);
    return listenerCountLocked() > 0;
  }

  fs::path findBrowser() override {
    const char* path = std::getenv("PATH");
    return findOnPath(path ? path : "", {"microsoft-edge", "google-chrome", "chromium"});
  }

  bool launch(const fs::path& browser, const std::vector<std::string>& args, std::string& error) override {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The browser outlives us: it must not keep the instance lock or a server socket open.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
#endif
    // Our threads block the stop signals for the main thread to wait on; the browser gets the
    // ordinary mask and handlers.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&reset, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &reset);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = browser.string();
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      error = std::strerror(rc);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(childLock);
      children.insert(pid);
    }
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      std::lock_guard<std::mutex> lock(childLock);
      children.erase(pid);
    }).detach();
    return true;
  }

  // No message box here: the text goes where a terminal user sees it.
  void showError(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

fs::path findOnPath(std::string_view pathValue, const std::vector<std::string>& names) {
  std::vector<fs::path> dirs;
  for (std::size_t start = 0; start <= pathValue.size();) {
    std::size_t end = pathValue.find(':', start);
    if (end == std::string_view::npos) end = pathValue.size();
    // An empty entry would mean the working folder, which is no place to take a browser from.
    if (end > start) dirs.emplace_back(std::string(pathValue.substr(start, end - start)));
    start = end + 1;
  }
  for (const std::string& name : names)
    for (const fs::path& d : dirs)
      if (executableFile(d / name)) return d / name;
  return {};
}

WindowSystem& systemWindow() {
  static posixWindow sys;
  return sys;
}

}  // namespace server
