// ScopedBagHold: holds a property bag (LockBag) for the lifetime of the object.
//
// A fill sets a few dozen properties; holding the bag across them takes its lock once
// instead of once per property, and nobody else sees half an item. Hold only bags that no
// other thread can be waiting on while the holder calls out (a bag still being made).
// A bag that refuses the hold is filled unheld: each of its calls still takes the lock.
#pragma once

#include "zuvisa/PropertyBag.h"

namespace zu::objmodel {

class ScopedBagHold {
 public:
  explicit ScopedBagHold(IvqSysPropertyBag3* bag)
      : bag_(bag != nullptr && bag->LockBag() == S_OK ? bag : nullptr) {}
  ~ScopedBagHold() {
    if (bag_ != nullptr) bag_->UnlockBag();
  }
  ScopedBagHold(const ScopedBagHold&) = delete;
  ScopedBagHold& operator=(const ScopedBagHold&) = delete;

 private:
  IvqSysPropertyBag3* bag_;
};

}  // namespace zu::objmodel
