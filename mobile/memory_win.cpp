#include "mobile/memory.h"

namespace mobile {

// The Windows heap returns large freed blocks to the system by itself.
void releaseFreeMemory() {}

}  // namespace mobile
