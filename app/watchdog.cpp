/*
 * Counts how long the program has gone without an open page and quits once nothing else keeps it
 * running. An open page, or none seen yet, sets the count back to zero. Each round copies what it
 * needs under stateLock, then notifies or quits without it.
 */
#include "app/watchdog.h"

#include <mutex>

#include "state/settings.h"
#include "state/state.h"
#include "server/events.h"

namespace app {

void watchdog(const watchdogLinks& links) {
  const auto streams =
      links.openStreamsLocked ? links.openStreamsLocked : [] { return server::listenerCountLocked(); };
  const auto seen = links.pageSeenLocked ? links.pageSeenLocked : [] { return server::pageSeen; };
  int idle = 0;
  while (links.sleep(kWatchdogPeriod)) {
    std::size_t open = 0;
    bool keep = false, showSwitch = false, pageSeen = false;
    {
      std::lock_guard<std::mutex> lock(stateLock);
      open = streams();
      showSwitch = state.showSwitch;
      keep = links.hasTray && (state.keysOn || showSwitch);
      pageSeen = seen();
    }
    if (open > 0 || !pageSeen) {
      idle = 0;
      continue;
    }
    if (idle == 2 && keep && !showSwitch) {
      bool hadHint = false;
      {
        std::lock_guard<std::mutex> lock(stateLock);
        hadHint = state.trayHint;
        state.trayHint = true;
        saveSettingsLocked();
      }
      if (!hadHint && links.notify) links.notify(kStillTypingTitle, kStillTypingText);
    }
    idle += 2;
    // The count goes 2, 4, 6, 8, so the fourth idle check in a row quits unless keep holds.
    if (idle >= 8 && !keep) {
      if (links.quit) links.quit();
      return;
    }
  }
}

}  // namespace app
