#include "host/console/HeapMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace visasys::serve {

namespace {
constexpr int kArenas = 2;
}  // namespace

bool LimitArenas() {
#if defined(__GLIBC__)
  return mallopt(M_ARENA_MAX, kArenas) == 1;
#else
  return true;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace visasys::serve
