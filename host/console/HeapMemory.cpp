#include "host/console/HeapMemory.h"

// A sanitizer's allocator replaces glibc's, and takes none of its settings.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VISASYS_GLIBC_MALLOC 1
#include <malloc.h>
#endif

namespace visasys::serve {

bool LimitArenas() {
#if defined(VISASYS_GLIBC_MALLOC)
  constexpr int kArenas = 2;
  return mallopt(M_ARENA_MAX, kArenas) == 1;
#else
  return true;
#endif
}

void ReturnFreedMemory() {
#if defined(VISASYS_GLIBC_MALLOC)
  malloc_trim(0);
#endif
}

}  // namespace visasys::serve
