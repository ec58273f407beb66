#pragma once
// The program's start-up in its fixed order, over the steps each platform gives: the Windows
// entry and the Linux one run the same sequence, and tests run it with fakes that record it.
#include <functional>
#include <string>
#include <vector>

namespace app {

struct startupSteps {
  std::function<bool()> alreadyRunning;         // another instance holds the single-instance lock
  std::function<void(bool switchOn)> handOver;  // to that instance: typing on, or its window
  std::function<void()> initPlatform;           // icon files, DPI awareness
  std::function<void()> loadSettings;
  std::function<std::string()> userLocale;                // "kn-IN"
  std::function<void(bool login, bool autoOn)> loginSet;  // the start-up entry
  std::function<std::string()> startLocal;                // the local server: "" or the error text
  std::function<void(const std::string& message)> fatal;
  std::function<void()> hookSet;                 // the key handler gets the loaded state
  std::function<void()> showWindow;              // started as a task
  std::function<void()> backgroundTasks;         // watchdog, caret watcher, default language
  std::function<std::string()> noFontsVariable;  // QOLU_NO_FONTS, "" when unset
  std::function<bool()> fontsAvailable;
  std::function<void()> installFontsLater;  // a task that waits 3 s, then installs
  std::function<int()> runGUI;              // the tray thread's loop, until the program ends
};

// Runs the steps in order after the command line has been scanned into app::startup. Returns the
// process's exit code (0 also after a hand-over and after the fatal message). A step left empty is
// skipped (the Linux program has no platform icons, start-up entry or tray).
int runStartup(const startupSteps& s);

}  // namespace app
