// zuafa::LockedFile: a file shared between processes, opened (created when missing) and held
// under a whole-file flock for the object's lifetime, read and rewritten as a whole.
//
// Readers take the shared lock, writers the exclusive one, both from opening to destruction,
// so a lock-respecting reader sees a file either before or after a writer's rewrite, never in
// between. The content is rewritten in place (no temporary file, no rename): the lock lives
// on the file itself, and a rename would let a second writer lock a different file. Readers
// open the file read-only, so they work where it can only be read.
//
// A rewrite that is cut short (the writer killed, the power gone) is recognised and finished:
// the new content is first kept whole beside the file (internal/RewriteCopy.h), then the
// file's first byte is set to NUL (no text document begins with one) while the rest is
// written, and restored last. A file found so marked is torn: a reader reads the copy instead,
// a writer first rewrites the file from it. Where the directory takes no copy (the writer may
// write the file but not create files beside it) the rewrite goes on without one; a file torn
// then stays marked, and WasTorn() says so. Contents may therefore not begin with NUL.
//
// A created file gets mode 0666 whatever the umask: the processes sharing it may run as
// different users. Every rewrite also moves the modification time forward, even within one
// tick of the file-system clock, because readers decide whether to re-read by comparing it.
//
// Failures throw std::runtime_error with fixed messages followed by the system's reason
// ("Failed to open file: Read-only file system"; also "Failed to read file", "Failed to write
// file", "Failed to truncate file", "Failed to fsync file"), "File not locked for write"
// alone, or zuerr::Exception (-52008) when the lock cannot be taken; after a read or write
// failure the object stays valid and closes normally. All system calls go through
// zu::dsc::os::Sys(); those that can fail with EINTR are repeated.
//
// Thread-safety: one thread at a time.
#pragma once

#include <sys/types.h>

#include <string>

#include "filewatch/internal/FileLockImpl.h"

struct timespec;

namespace zuafa {

class LockedFile {
 public:
  enum class IfMissing {
    kCreate,  // create the file empty (mode 0666)
    kFail,    // "Failed to open file: No such file or directory", nothing created
  };

  // Opens `path`, read-write when `forWrite` and read-only otherwise. A missing file is
  // created: one plain open, then up to 25 rounds of create-and-open 10 ms apart, then "Failed
  // to open file: <reason>". A reader of a missing file that it may not create (a read-only
  // file system, a directory it cannot write) reads it as empty, holding no lock. Blocks
  // until the lock is granted: exclusive when `forWrite`, shared otherwise.
  LockedFile(const std::string& path, bool forWrite, IfMissing ifMissing = IfMissing::kCreate);
  LockedFile(const char* path, bool forWrite, IfMissing ifMissing = IfMissing::kCreate);
  // Releases the lock and closes the file.
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // The whole content; for a torn file the content of the copy beside it, which a writer
  // first puts back into the file. A writer also removes a copy that a finished rewrite left.
  std::string ReadAll();
  // The last ReadAll found the file torn and no copy beside it: it returned the torn bytes.
  bool WasTorn() const { return torn_; }

  // Replaces the whole content: the copy, then the file rewritten in place, truncated to the
  // new length and synced, then the copy removed. A failure before the file is touched leaves
  // it as it was; one after leaves it torn with the copy, so that readers see the new content.
  // When the truncate fails after a shorter content, the old content's tail stays behind the
  // new one. REQUIRES: opened for writing ("File not locked for write" otherwise, file
  // unchanged); `content` not beginning with NUL (std::invalid_argument).
  void WriteAll(const std::string& content);
  // The same for formats that allow trailing filler (XML allows white space after the
  // document): a failure leaves the old or the new content whole, followed by nothing but
  // `padding`, or the file torn with the copy. A shorter content is written padded to the old
  // length before the file is cut; a longer one first lengthens the file with padding, so
  // that a full disk fails before the old content is touched.
  void WriteAll(const std::string& content, char padding);

 private:
  void Rewrite(const std::string& content, const char* padding);
  void RewriteInPlace(const std::string& content, const char* padding, size_t oldLength,
                      bool& changed);
  void BumpModificationTime(const struct timespec& before);

  int mode_;          // 0 reading, 1 writing: what WriteAll checks
  int fd_;            // read-only for reading, read-write for writing; close-on-exec; owned;
                      // -1 for a missing file read as empty
  bool exclusive_;    // the kind of lock the constructor took
  FileLock lock_;
  std::string path_;  // where the copy of a rewrite is kept beside
  bool torn_ = false;
};

}  // namespace zuafa
