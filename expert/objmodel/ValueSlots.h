// ValueSlots: the storage a property bag makes its values in.
//
// Numbers, flags and texts fit one slot (GUIDs and timestamps too on a 32-bit target). A bag
// carries room for a whole item's values in itself, so filling it allocates nothing per
// value; a value beyond that room, or too big for a slot, comes from the heap. The room is
// sized so that the whole bag stays within the allocator's per-thread cache of small blocks
// (1,032 bytes with glibc), which a larger block would bypass. Filling a bag with a separate allocation per value cost more than the rest of the
// fill together: each value's allocation and its release (with more freed blocks of one size
// than the allocator keeps at hand) outweighed setting it.
//
// A ValuePtr owns one value: releasing it runs the value's destructor and gives its slot
// back. A ValuePtr must not outlive the slots it came from.
//
// Not thread-safe: the bag's lock guards it. Failures: Make throws std::bad_alloc only when
// every slot is taken and the heap refuses too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "expert/objmodel/PropertyValue.h"

class ValueSlots;

struct ValueRelease {
  ValueSlots* slots = nullptr;
  void operator()(CvqPropertyValue* value) const noexcept;
};

using ValuePtr = std::unique_ptr<CvqPropertyValue, ValueRelease>;

class ValueSlots {
 public:
  // More than any item the plug-in describes (and at most the bits of `used_`).
  static constexpr size_t kSlots = 36;
  static constexpr size_t kSlotSize = 24;

  // kHeapOnly makes every value on the heap: values any other ValueSlots can release, for
  // building values apart from the bag that will hold them.
  enum class Room { kInline, kHeapOnly };

  explicit ValueSlots(Room room = Room::kInline) : used_(room == Room::kHeapOnly ? kAllUsed : 0) {}
  ValueSlots(const ValueSlots&) = delete;
  ValueSlots& operator=(const ValueSlots&) = delete;

  template <class T>
  ValuePtr Make(T value) {
    using Value = CvqTemplatePropertyValue<T>;
    static_assert(std::is_nothrow_move_constructible_v<T>, "a value is placed without failing");
    constexpr bool kFits = sizeof(Value) <= kSlotSize && alignof(Value) <= alignof(Slot);
    void* place = kFits ? Take() : ::operator new(sizeof(Value));
    return ValuePtr(new (place) Value(std::move(value)), ValueRelease{this});
  }

  // Destroys a value made here, or on the heap by any ValueSlots, and frees its place.
  void Release(CvqPropertyValue* value) noexcept {
    value->~CvqPropertyValue();
    Give(value);
  }

 private:
  struct alignas(8) Slot {
    unsigned char bytes[kSlotSize];
  };
  static_assert(kSlots <= 64, "one bit of used_ per slot");

  void* Take() {
    if (used_ == kAllUsed) return ::operator new(sizeof(Slot));
    const int free = __builtin_ctzll(~used_);
    used_ |= uint64_t{1} << free;
    return &slots_[free];
  }

  void Give(void* place) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(place);
    const auto first = reinterpret_cast<uintptr_t>(&slots_[0]);
    if (at >= first && at < first + sizeof(slots_)) {
      used_ &= ~(uint64_t{1} << ((at - first) / sizeof(Slot)));
    } else {
      ::operator delete(place);
    }
  }

  static constexpr uint64_t kAllUsed =
      kSlots == 64 ? ~uint64_t{0} : (uint64_t{1} << kSlots) - 1;

  Slot slots_[kSlots];
  uint64_t used_;  // bit i set: slots_[i] holds a value (or is never used)
};

inline void ValueRelease::operator()(CvqPropertyValue* value) const noexcept {
  slots->Release(value);
}
