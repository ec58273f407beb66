// The program's entry on Linux: the local server, the pages and the API, with the app window in
// a Chromium-family browser. There is no keyboard hook, tray or switch here, so typing in every
// app reports itself unavailable; otherwise start-up follows the Windows program's order.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/catalog.h"
#include "base/locale.h"
#include "ime/shared.h"
#include "state/settings.h"
#include "app/startup.h"
#include "app/startup_order.h"
#include "state/state.h"
#include "app/watchdog.h"
#include "assets/media.h"
#include "engines/engines.h"
#include "fonts/fonts.h"
#include "legacy/kannada_tables.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "server/api.h"
#include "server/assets.h"
#include "server/events.h"
#include "server/server.h"
#include "server/token.h"
#include "server/window.h"
#include "state/keys_state.h"

namespace {

// The whole process ends through here: the server and the tasks are not wound down one by one
// (every setting was saved when it was made; only the learnt words wait for a quiet second, so
// they are written now).
[[noreturn]] void endProcess() {
  mobile::flushMainLearnt();
  std::fflush(nullptr);
  std::_Exit(0);
}

// One instance per data folder: the lock lasts as long as the process (the descriptor is never
// closed, and not inherited by the browser), and the system drops it when the process ends.
bool alreadyRunning() {
  const std::string path = (app::dataDir() / "qolu.lock").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;  // no lock to be had: run rather than refuse to start
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
  ::close(fd);
  return true;
}

void fatal(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  // Help, the version and a wrong option are answered before anything starts or is handed over.
  app::startup = app::scanCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (app::startup.action) {
    case app::startAction::kHelp: std::fputs(app::usageText("qolu").c_str(), stdout); return 0;
    case app::startAction::kVersion: std::printf("QOLU %s\n", server::kVersion); return 0;
    case app::startAction::kUnknown:
      std::fprintf(stderr, "qolu: unknown option %s\n\n%s", app::startup.unknown.c_str(),
                   app::usageText("qolu").c_str());
      return 2;
    case app::startAction::kRun: break;
  }
  for (const std::string* err : {&engines::initLayouts(), &legacy::kn::initLegacyKn()}) {
    if (!err->empty()) {
      fatal("QOLU could not start: " + *err);
      return 0;
    }
  }

  static sigset_t stop;
  app::startupSteps s;
  s.alreadyRunning = alreadyRunning;
  s.handOver = [](bool switchOn) { server::handOver(switchOn, app::dataDir()); };
  s.initPlatform = [] {
    // From here SIGINT and SIGTERM wait for the main thread; blocked before any thread exists so
    // that every thread inherits the mask and none of them is interrupted. (A hand-over stays
    // interruptible.)
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Every page, event stream and slow client is a socket; the soft limit of open files (often
    // 1,024) would end the server's room long before its threads run out.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    // No keyboard hook on this system: typing in every app is the input method's (qolu-ibus), and
    // available when its engines are installed where the framework finds them.
    const char* componentPath = std::getenv("IBUS_COMPONENT_PATH");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path userData = dataHome && *dataHome == '/' ? std::filesystem::path(dataHome)
                                           : home && *home == '/'
                                               ? std::filesystem::path(home) / ".local" / "share"
                                               : std::filesystem::path();
    app::hooksAvailable.store(ime::engineInstalled(componentPath ? componentPath : "", userData));
  };
  s.loadSettings = [] {
    // No tray here: the notice goes to the terminal (and to the first page, as everywhere).
    app::setSettingsNotify([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    app::loadSettings();
    // The learnt words of mobile typing; a damaged file is kept aside and the message says so.
    const std::string learnt = mobile::openMainLearnt(
        app::dataDir(), [](std::string_view e) { std::fprintf(stderr, "%.*s\n", int(e.size()), e.data()); });
    if (!learnt.empty()) std::fprintf(stderr, "%s\n", learnt.c_str());
  };
  s.userLocale = catalog::userLocale;
  // No start-up entry here: loginSet stays empty.
  s.startLocal = [] {
    {
      // Without a hook typing cannot be on, whatever the settings, "--switch" or the first setup
      // said; as on a system whose hook failed, this is not saved.
      std::lock_guard<std::mutex> lock(app::stateLock);
      app::state.keysOn = false;
    }
    typing::stateLinks links;
    server::linkBroadcast(links);
    links.mobileIndex = [](const std::string& lang) {
      std::thread([lang] { mobile::mobileIndexFor(lang); }).detach();
    };
    typing::connectState(std::move(links));
    // Nothing is installed here, but the pages get the delivered fonts beside the program.
    fonts::connectFonts(fonts::systemFonts(),
                        {[](const nlohmann::ordered_json& m) { server::broadcast(m); }, {}, {}});
    server::setFontSource(fonts::installedFontFor);
    server::setMediaSource(assets::findMedia);
    server::apiLinks api;
    api.fontsState = fonts::fontsState;
    api.showWindow = [] { server::showWindow(); };
    server::connectAPI(std::move(api));
    server::router r = server::localHandler();
    server::addAPI(r);
    const std::string err = server::startLocal(std::move(r), app::dataDir());
    // A start without a window says where the window would have gone: the address carries the
    // token, so it goes to this terminal alone.
    if (err.empty() && app::startup.startHidden) {
      std::printf("%s\n", server::launchAddress(server::localPort.load(), server::localToken()).c_str());
      std::fflush(stdout);
    }
    return err;
  };
  s.fatal = fatal;
  s.hookSet = [] {
    std::lock_guard<std::mutex> lock(app::stateLock);
    typing::hookSet(app::state.keysOn, app::state.keysLang, app::state.keysMode);
  };
  s.showWindow = [] { std::thread([] { server::showWindow(); }).detach(); };
  s.backgroundTasks = [] {
    std::thread([] {
      app::watchdogLinks w;
      w.sleep = [](std::chrono::seconds d) {
        std::this_thread::sleep_for(d);
        return true;
      };
      w.quit = [] { ::kill(::getpid(), SIGTERM); };
      w.hasTray = false;
      app::watchdog(w);
    }).detach();
    std::thread([] {
      app::adoptDefaultLang(catalog::detectDefaultLang(),
                            [](const nlohmann::ordered_json& e) { server::broadcast(e); });
    }).detach();
  };
  // No font installation on this system; the tray thread's place is taken by the signal wait.
  s.runGUI = [] {
    int sig = 0;
    while (sigwait(&stop, &sig) != 0) {}
    endProcess();
    return 0;
  };
  return app::runStartup(s);
}
