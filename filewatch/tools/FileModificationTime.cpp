#include "filewatch/tools/FileModificationTime.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/err/ErrorSite.h"
#include "foundation/err/StandardReports.h"
#include "foundation/err/ThrowOnErrorStatus.h"
#include "foundation/os/SystemCalls.h"

namespace zuafa {

FileModificationTime FileModificationTime::Of(const char* path, zuerr::ErrorStatus& status) {
  FileModificationTime result;
  if (status.IsError()) return result;
  struct stat info;
  int rc;
  do {
    rc = zu::dsc::os::Sys().stat(path, &info);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) {
    result.exists = true;
    result.seconds = info.st_mtim.tv_sec;
    result.nanoseconds = info.st_mtim.tv_nsec;
    return result;
  }
  const int err = errno;
  if (err == ENOENT) return result;
  if (err == EACCES) {
    zuerr::ReportErrno(status, zuerr::kInsufficientPermissions,
                       zuerr::ErrorSite{kSourceFile, kLinePermission, zuerr::kComponent,
                                        zuerr::kInsufficientPermissionsConstant},
                       err);
  } else {
    zuerr::ReportErrno(
        status, zuerr::kOsFault,
        zuerr::ErrorSite{kSourceFile, kLineOsFault, zuerr::kComponent, zuerr::kOsFaultConstant},
        err);
  }
  return result;
}

FileModificationTime FileModificationTime::Of(const std::string& path) {
  zuerr::ThrowOnErrorStatus scope;
  return Of(path.c_str(), scope);
}

}  // namespace zuafa
