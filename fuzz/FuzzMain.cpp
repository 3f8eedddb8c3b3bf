// libFuzzer entry of one target; ZU_FUZZ_CHECK names the target's check function.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZU_FUZZ_CHECK(data, size);
  return 0;
}
