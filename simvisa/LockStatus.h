// Status codes and values of the standard's locks (viLock, viUnlock, the lock access modes
// of viOpen and VI_ATTR_RSRC_LOCK_STATE). Plain constants; safe from any thread.
#pragma once
#include "simvisa/VisaConstants.h"

namespace simvisa {

constexpr ViStatus kSuccessNestedShared = Status(0x3FFF0099u);
constexpr ViStatus kSuccessNestedExclusive = Status(0x3FFF009Au);
constexpr ViStatus kErrorRsrcLocked = Status(0xBFFF000Fu);
constexpr ViStatus kErrorInvLockType = Status(0xBFFF0020u);
constexpr ViStatus kErrorInvAccessKey = Status(0xBFFF0021u);
constexpr ViStatus kErrorSesnNotLocked = Status(0xBFFF009Cu);

// VI_ATTR_RSRC_LOCK_STATE: VI_NO_LOCK, and the lock types VI_EXCLUSIVE_LOCK, VI_SHARED_LOCK.
constexpr uint16_t kNoLock = 0;
constexpr uint16_t kLockExclusive = 1;
constexpr uint16_t kLockShared = 2;

// The longest access key, without its terminator (the caller's buffer has 256 bytes).
constexpr size_t kMaxAccessKeyLength = 255;

}  // namespace simvisa
