// zuafa::FileModificationTime: whether a file exists and when it was last modified.
//
// A value record compared field by field; a missing file has exists false and zero times, so
// two missing files compare equal and a missing file differs from every existing one.
//
// Of() comes in a status form (failures recorded, the missing-file record returned; nothing
// looked at when the status already holds an error) and a throwing form (zuerr::Exception).
// A missing file is not an error. stat failing with EACCES reports -52026
// "zuapalerr_insufficientPermissions" (line 98), any other failure -52008 "zuapalerr_osFault"
// (line 104), both from zuafa/tools/FileModificationTime with the errno detail.
//
// Thread-safety: plain values and stateless functions.
#pragma once

#include <ctime>
#include <string>

#include "foundation/err/ErrorStatus.h"

namespace zuafa {

struct FileModificationTime {
  static constexpr char kSourceFile[] = "zuafa/tools/FileModificationTime";
  static constexpr int kLinePermission = 98;
  static constexpr int kLineOsFault = 104;

  static FileModificationTime Of(const char* path, zuerr::ErrorStatus& status);
  static FileModificationTime Of(const std::string& path);

  bool exists = false;
  time_t seconds = 0;    // st_mtim.tv_sec
  long nanoseconds = 0;  // st_mtim.tv_nsec
};

inline bool operator==(const FileModificationTime& a, const FileModificationTime& b) {
  return a.exists == b.exists && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
inline bool operator!=(const FileModificationTime& a, const FileModificationTime& b) {
  return !(a == b);
}

}  // namespace zuafa
