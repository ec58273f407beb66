// No start-up list and no desktop shortcut outside Windows.
#include "ui/login.h"

namespace app {

bool loginGet() { return false; }
void loginSet(bool, bool) {}
bool makeShortcuts() { return false; }

}  // namespace app
