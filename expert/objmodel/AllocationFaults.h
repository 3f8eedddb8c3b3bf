// AllocationFaults: a seam that lets tests make one allocation of the object model fail.
//
// The object model calls CheckAllocation() (or AllocationFails()) right before each
// allocation it makes: new objects, string blocks, property values, map and set nodes,
// container copies. Production code never arms the seam, so the checks cost one atomic load.
// Tests arm it with ScopedAllocationFailure(n): the n-th check from then on fails (once).
// Looping n = 1, 2, ... until an operation no longer trips the seam visits every allocation
// point of that operation.
//
// Thread-safety: checks are safe from any thread; arm the seam only while one thread uses the
// object model, since the countdown is process-wide.
#pragma once

namespace zu::objmodel {

// True when the seam says this allocation fails.
bool AllocationFails() noexcept;
// Throws std::bad_alloc when the seam says this allocation fails.
void CheckAllocation();

class ScopedAllocationFailure {
 public:
  // The `nth` check from now (1 = the next one) fails. REQUIRES: nth >= 1.
  explicit ScopedAllocationFailure(int nth);
  // Disarms the seam.
  ~ScopedAllocationFailure();
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

  // Whether the armed failure happened.
  bool fired() const noexcept;
};

}  // namespace zu::objmodel
