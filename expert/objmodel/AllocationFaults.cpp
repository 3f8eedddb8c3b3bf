/*
 * Counts allocation checks down in one process-wide atomic. The check that takes the counter from
 * 1 to 0 reports the failure and sets a flag, which stays readable until the next arming.
 */
#include "expert/objmodel/AllocationFaults.h"

#include <atomic>
#include <new>

namespace zu::objmodel {
namespace {

// Checks left before the failure; 0 when disarmed.
std::atomic<int> countdown{0};
std::atomic<bool> firedFlag{false};

}  // namespace

bool AllocationFails() noexcept {
  int left = countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    // A lost exchange reloads `left`, so concurrent checks each use up a different count. Armed
    // with 2, one check moves 2 to 1 and passes, the next moves 1 to 0 and fails.
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        firedFlag.store(true, std::memory_order_relaxed);
        return true;
      }
      return false;
    }
  }
  return false;
}

void CheckAllocation() {
  if (AllocationFails()) throw std::bad_alloc();
}

ScopedAllocationFailure::ScopedAllocationFailure(int nth) {
  firedFlag.store(false, std::memory_order_relaxed);
  countdown.store(nth, std::memory_order_relaxed);
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
  countdown.store(0, std::memory_order_relaxed);
}

bool ScopedAllocationFailure::fired() const noexcept {
  return firedFlag.load(std::memory_order_relaxed);
}

}  // namespace zu::objmodel
