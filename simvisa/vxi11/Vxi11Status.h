// The one place where a Device_ErrorCode of the core channel becomes a VISA status. Safe from any thread.
#pragma once
#include <cstdint>

#include "simvisa/LockStatus.h"
#include "simvisa/VisaConstants.h"

namespace simvisa::vxi11 {

// 0 gives kSuccess; an I/O timeout (15) VI_ERROR_TMO; a device that is not there or an
// address it does not know (3, 21) VI_ERROR_RSRC_NFOUND; a link the server no longer knows
// (4) VI_ERROR_CONN_LOST; what the server cannot do (8) VI_ERROR_NSUP_OPER; out of
// resources (9) VI_ERROR_ALLOC; the locks (11, 12) VI_ERROR_RSRC_LOCKED and
// VI_ERROR_SESN_NLOCKED; an abort (23) VI_ERROR_ABORT; every other code VI_ERROR_IO.
ViStatus StatusOfDeviceError(int32_t error);

}  // namespace simvisa::vxi11
