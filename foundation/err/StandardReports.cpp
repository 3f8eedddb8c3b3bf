#include "foundation/err/StandardReports.h"

#include <cstring>

#include "foundation/err/DetailWriter.h"

namespace zuerr {
namespace {

// The GNU strerror_r returns its text (maybe a static one); the XSI one returns an int. Both
// overloads let the call compile whichever the C library declares.
[[maybe_unused]] const char* ErrorText(char* result, const char*) { return result; }
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

}  // namespace

void ReportErrno(ErrorStatus& status, int code, const ErrorSite& site, int err) {
  char buffer[256] = {};
  const char* text = ErrorText(strerror_r(err, buffer, sizeof buffer), buffer);
  if (!status.SetError(code, site)) return;
  DetailWriter writer(status, status.DetailCursor());
  writer.Object("internal_error").String("api", "errno").Int("code", err);
  if (text != nullptr && *text != '\0') writer.String("string", text);
}

void ReportMemoryFull(ErrorStatus& status) {
  status.SetError(kMemoryFull,
                  ErrorSite{"zuhtl/err/Allocator", 32, kComponent, kMemoryFullConstant});
}

}  // namespace zuerr
