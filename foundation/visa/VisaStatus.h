// VISA status codes that the plug-in looks at. Errors are negative 32-bit values; the
// hexadecimal spelling is the standard's.
#pragma once

#include "foundation/visa/VisaTypes.h"

namespace visa_detail {
constexpr ViStatus Status(uint32_t bits) { return static_cast<ViStatus>(bits); }
}  // namespace visa_detail

constexpr ViStatus VI_SUCCESS = 0;

constexpr ViStatus VI_ERROR_SYSTEM_ERROR = visa_detail::Status(0xBFFF0000u);
// The library ran out of memory or another system resource.
constexpr ViStatus VI_ERROR_ALLOC = visa_detail::Status(0xBFFF003Cu);
constexpr ViStatus VI_ERROR_INV_OBJECT = visa_detail::Status(0xBFFF000Eu);
// No resource matches (a find) or the resource does not exist (an open).
constexpr ViStatus VI_ERROR_RSRC_NFOUND = visa_detail::Status(0xBFFF0011u);
// The text is not a valid resource name.
constexpr ViStatus VI_ERROR_INV_RSRC_NAME = visa_detail::Status(0xBFFF0012u);
constexpr ViStatus VI_ERROR_NSUP_ATTR = visa_detail::Status(0xBFFF001Du);
constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = visa_detail::Status(0xBFFF001Eu);
// The resource exists but another session holds it.
constexpr ViStatus VI_ERROR_RSRC_BUSY = visa_detail::Status(0xBFFF0072u);
constexpr ViStatus VI_ERROR_INV_ACC_MODE = visa_detail::Status(0xBFFF0074u);
// The name is valid but its interface is not configured.
constexpr ViStatus VI_ERROR_INTF_NUM_NCONFIG = visa_detail::Status(0xBFFF00A5u);
