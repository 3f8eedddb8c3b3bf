// Identity and version of a file as stat reports it: device, inode, modification time
// (seconds and nanoseconds) and size. A reader keeps the stamp of what it loaded and loads
// again when the stamp differs; replacing a file through a rename always shows, an edit in
// place shows unless it keeps the size within one tick of the file system's clock.
//
// Plain value; StatFile is safe from any thread.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>

namespace simvisa {

struct FileStamp {
  bool exists = false;
  int error = 0;  // errno of a stat that failed for another reason than a missing file
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{0, 0};
  off_t size = 0;

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && error == o.error && device == o.device && inode == o.inode &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           size == o.size;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StatFile(const std::string& path);

// Reads the whole file into *text. Returns 0 or an errno value: EISDIR for a directory,
// EINVAL for anything else that is not a regular file (a FIFO or a device is refused without
// waiting for a writer), EFBIG beyond 16 MiB.
int ReadWholeFile(const std::string& path, std::string* text);

}  // namespace simvisa
