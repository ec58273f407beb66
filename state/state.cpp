#include "state/state.h"

namespace app {

std::mutex stateLock;
sharedState state;
std::atomic<bool> hooksAvailable{true};
std::atomic<std::int32_t> autoOldKn{0};
std::atomic<std::int32_t> autoOldDev{0};
startFlags startup;

startFlags scanCommandLine(const std::vector<std::string>& args) {
  startFlags f;
  bool help = false, version = false;
  for (const std::string& a : args) {
    if (a == "--hidden") {
      f.startHidden = true;
    } else if (a == "--switch") {
      f.startHidden = true;
      f.startSwitch = true;
    } else if (a == "--first-setup") {
      f.firstSetup = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (f.unknown.empty()) {
      // An option mistyped in a shortcut or a start-up entry must not start something else.
      f.unknown = a.empty() ? std::string("\"\"") : a;
    }
  }
  f.action = !f.unknown.empty() ? startAction::kUnknown
             : help             ? startAction::kHelp
             : version          ? startAction::kVersion
                                : startAction::kRun;
  return f;
}

std::string usageText(std::string_view program) {
  std::string p(program);
  return "Usage: " + p +
         " [--hidden | --switch] [--first-setup]\n"
         "       " +
         p +
         " --help | --version\n"
         "\n"
         "  --hidden       start without opening the app window\n"
         "  --switch       start with typing on and without the app window\n"
         "  --first-setup  the first start after installing: start with the system, typing on\n"
         "  --help, -h     show this text and exit\n"
         "  --version      show the version and exit\n";
}

}  // namespace app
