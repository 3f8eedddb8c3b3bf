// The reports that the file and watch layers make, each built in one place.
//
// Thread-safety: one thread per status. Failures: never throw; see ErrorStatus.
#pragma once

#include "foundation/err/ErrorStatus.h"

namespace zuerr {

// A failed system call: SetError(code, site) and, when the status took the error, the detail
// "internal_error": {"api":"errno","code":<err>,"string":<strerror_r text>}.
// Pass errno as `err`, captured right after the failing call.
void ReportErrno(ErrorStatus& status, int code, const ErrorSite& site, int err);

// A buffer or array that could not grow: -52000 "zuapalerr_memoryFull" from
// zuhtl/err/Allocator line 32, with no detail.
void ReportMemoryFull(ErrorStatus& status);

}  // namespace zuerr
