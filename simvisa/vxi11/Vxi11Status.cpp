/*
 * Turns the error number of a core channel reply into a VISA status with one stateless switch;
 * codes without a case, such as 1, 5, 6, 17 and 29, reach the default and give kErrorIo.
 */
#include "simvisa/vxi11/Vxi11Status.h"

#include "simvisa/vxi11/Vxi11Protocol.h"

namespace simvisa::vxi11 {

ViStatus StatusOfDeviceError(int32_t error) {
  switch (error) {
    case kDeviceNoError: return kSuccess;
    case kDeviceIoTimeout: return kErrorTimeout;
    case kDeviceNotAccessible:
    case kDeviceInvalidAddress: return kErrorRsrcNotFound;
    case kDeviceInvalidLink: return kErrorConnLost;
    case kDeviceOperationNotSupported: return kErrorNsupOper;
    case kDeviceOutOfResources: return kErrorAlloc;
    case kDeviceLockedByAnotherLink: return kErrorRsrcLocked;
    case kDeviceNoLockHeld: return kErrorSesnNotLocked;
    case kDeviceAbort: return kErrorAbort;
    default: return kErrorIo;
  }
}

}  // namespace simvisa::vxi11
