// How driver operations end: every operation runs its body through Guarded (the object
// model's boundary: a thrown result code, E_OUTOFMEMORY for std::bad_alloc, E_FAIL for
// anything else), and hands error texts to the host in a new CzuBStr.
//
// Thread-safety: no state.
#pragma once

#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "zuvisa/BStr.h"

namespace zu::driver {

// The texts the driver hands to the host.
inline constexpr wchar_t kMessageNotAccessible[] = L"Could not access the resource.";
inline constexpr wchar_t kMessageBaudRate[] = L"The resource does not support this baud rate.";
inline constexpr wchar_t kMessageCombination[] =
    L"The resource does not support this combination of parameters.";

template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  return zu::objmodel::CallAtBoundary(static_cast<Body&&>(body));
}

// Stores a new copy of `text` in the out-parameter *message when it is not null (without
// freeing what it held, which is not the callee's; null when the copy
// cannot be made: the result code still tells what happened).
inline void SetMessage(CzuBStr* message, const wchar_t* text) noexcept {
  if (message != nullptr) message->SetOut(AllocBStr(text));
}

}  // namespace zu::driver
