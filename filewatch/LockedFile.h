// zuafa::LockedFile: a file shared between processes, opened (created when missing) and held
// under a whole-file flock for the object's lifetime, read and rewritten as a whole.
//
// Readers take the shared lock, writers the exclusive one, both from opening to destruction,
// so a lock-respecting reader sees a file either before or after a writer's rewrite, never in
// between. The content is rewritten in place (no temporary file, no rename): the lock lives
// on the file itself, and a rename would let a second writer lock a different file.
//
// A created file gets mode 0666 whatever the umask: the processes sharing it may run as
// different users. Every rewrite also moves the modification time forward, even within one
// tick of the file-system clock, because readers decide whether to re-read by comparing it.
//
// Failures throw std::runtime_error with fixed messages ("Failed to open file", "Failed to
// read file", "File not locked for write", "Failed to write file", "Failed to truncate file",
// "Failed to fsync file"), or zuerr::Exception (-52008) when the lock cannot be taken; after
// a read or write failure the object stays valid and closes normally. All system calls go
// through zu::dsc::os::Sys(); those that can fail with EINTR are repeated.
//
// Thread-safety: one thread at a time.
#pragma once

#include <string>

#include "filewatch/internal/FileLockImpl.h"

namespace zuafa {

class LockedFile {
 public:
  // Opens `path` for reading and writing, creating it when missing: one plain open, then up to
  // 25 rounds of create-and-open 10 ms apart, then "Failed to open file". Blocks until the
  // lock is granted: exclusive when `forWrite`, shared otherwise.
  LockedFile(const std::string& path, bool forWrite);
  LockedFile(const char* path, bool forWrite);
  // Releases the lock and closes the file.
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // The whole content.
  std::string ReadAll();
  // Replaces the whole content: rewind, write, truncate to the new length, sync to disk.
  // When the truncate fails after a shorter content, the old content's tail stays behind the
  // new one. REQUIRES: opened for writing ("File not locked for write" otherwise, file
  // unchanged).
  void WriteAll(const std::string& content);
  // The same for formats that allow trailing filler (XML allows white space after the
  // document): a failure at any step leaves the old or the new content whole, followed by
  // nothing but `padding`. A shorter content is written padded to the old length before the
  // file is cut; a longer one first lengthens the file with padding, so that a full disk
  // fails before the old content is touched.
  void WriteAll(const std::string& content, char padding);

 private:
  void Rewrite(const std::string& content, const char* padding);
  void BumpModificationTime(const struct timespec& before);

  int mode_;        // 0 reading, 1 writing: what WriteAll checks
  int fd_;          // open read-write, close-on-exec; owned
  bool exclusive_;  // the kind of lock the constructor took
  FileLock lock_;
};

}  // namespace zuafa
