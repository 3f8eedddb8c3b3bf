// How driver operations end: every operation runs its body through the object model's
// boundary, CallAtBoundary (a thrown result code, E_OUTOFMEMORY for std::bad_alloc, E_FAIL for
// anything else), and hands error texts to the host in a new CzuBStr. Inside an operation,
// ResultOrThrownCode turns a code thrown by a step into that step's result.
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

using zu::objmodel::CallAtBoundary;

// The result `step` returns, or the code it throws (a long); anything else it throws (no
// memory included) passes on.
template <class Step>
HRESULT ResultOrThrownCode(Step&& step) {
  try {
    return step();
  } catch (long code) {
    return static_cast<HRESULT>(code);
  }
}

// Stores a new copy of `text` in the out-parameter *message when it is not null (without
// freeing what it held, which is not the callee's; null when the copy
// cannot be made: the result code still tells what happened).
inline void SetMessage(CzuBStr* message, const wchar_t* text) noexcept {
  if (message != nullptr) message->SetOut(AllocBStr(text));
}

}  // namespace zu::driver
