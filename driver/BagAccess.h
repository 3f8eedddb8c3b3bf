// Small helpers for filling and reading property bags inside the driver.
//
// The Set and Get helpers throw the bag's failure code as a `long`, the way results travel
// inside the driver; every driver operation catches it at its boundary (DriverBoundary.h).
// Thread-safety: the bag's own; the helpers keep no state.
#pragma once

#include <cstdint>
#include <string>

#include "expert/objmodel/BoundaryCall.h"
#include "zuvisa/PropertyBag.h"

namespace zu::driver {

using zu::objmodel::ThrowIfFailed;

inline bool BagHas(IvqSysPropertyBag* bag, PropertyTag tag) { return bag->HasTag(tag) == S_OK; }

inline void PutBool(IvqSysPropertyBag* bag, PropertyTag tag, bool value) {
  ThrowIfFailed(bag->SetBool(tag, value ? 1 : 0));
}
inline void PutLong(IvqSysPropertyBag* bag, PropertyTag tag, int32_t value) {
  ThrowIfFailed(bag->SetLong(tag, value));
}
inline void PutULong(IvqSysPropertyBag* bag, PropertyTag tag, uint32_t value) {
  ThrowIfFailed(bag->SetULong(tag, value));
}
// Narrow (UTF-8) text, stored wide.
void PutString(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& value);
// Only when the bag does not hold the tag yet.
void PutStringIfAbsent(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& value);

// Reads that report the bag's result instead of throwing; *value is written only on success.
HRESULT ReadULong(IvqSysPropertyBag* bag, PropertyTag tag, uint32_t* value);
// The interface kind: items carry it unsigned, hosts that build requests by hand may write
// it signed; either is accepted. The bag's error when it holds neither.
HRESULT ReadInterfaceKind(IvqSysPropertyBag* bag, int64_t* kind);
HRESULT ReadBool(IvqSysPropertyBag* bag, PropertyTag tag, bool* value);
// As narrow (UTF-8) text. Throws std::bad_alloc.
HRESULT ReadString(IvqSysPropertyBag* bag, PropertyTag tag, std::string* value);

}  // namespace zu::driver
