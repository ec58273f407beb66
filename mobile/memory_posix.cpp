#include "mobile/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mobile {

void releaseFreeMemory() {
#if defined(__GLIBC__)
  // glibc keeps freed blocks of a thread's arena mapped; eleven builds on eleven threads would
  // otherwise hold tens of megabytes that no index uses.
  malloc_trim(0);
#endif
}

}  // namespace mobile
