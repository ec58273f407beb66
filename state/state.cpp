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
  for (const std::string& a : args) {
    if (a == "--hidden") {
      f.startHidden = true;
    } else if (a == "--switch") {
      f.startHidden = true;
      f.startSwitch = true;
    } else if (a == "--first-setup") {
      f.firstSetup = true;
    }
  }
  return f;
}

}  // namespace app
