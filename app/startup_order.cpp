/*
 * Takes one start from the single-instance check to the exit code, calling the given steps in turn
 * on the calling thread. A hand-over ends it before any settings are loaded. The server must be up
 * before the hook is set, and runGUI comes last because it holds the thread until the program
 * ends.
 */
#include "app/startup_order.h"

#include <mutex>

#include "app/startup.h"
#include "state/state.h"

namespace app {

int runStartup(const startupSteps& s) {
  if (s.alreadyRunning && s.alreadyRunning()) {
    if (s.handOver) s.handOver(startup.startSwitch);
    return 0;
  }
  if (s.initPlatform) s.initPlatform();
  if (s.loadSettings) s.loadSettings();
  if (s.userLocale) adoptLocaleLang(s.userLocale());
  if (startup.firstSetup) {
    applyFirstSetup();
    if (s.loginSet) s.loginSet(true, true);
  }
  // Without the local server no page can reach the program: the one fatal error, before any hook.
  if (const std::string err = s.startLocal ? s.startLocal() : std::string(); !err.empty()) {
    if (s.fatal) s.fatal("QOLU could not start: " + err);
    return 0;
  }
  if (s.hookSet) s.hookSet();
  if (!startup.startHidden && s.showWindow) s.showWindow();
  if (s.backgroundTasks) s.backgroundTasks();
  bool fontsDone = false;
  {
    // The flag is copied out so that the font steps below run without stateLock.
    std::lock_guard<std::mutex> lock(stateLock);
    fontsDone = state.fontsDone;
  }
  const bool noFonts = s.noFontsVariable && !s.noFontsVariable().empty();
  if (!fontsDone && !noFonts && s.fontsAvailable && s.fontsAvailable() && s.installFontsLater)
    s.installFontsLater();
  return s.runGUI ? s.runGUI() : 0;
}

}  // namespace app
