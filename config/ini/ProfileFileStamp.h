// What identifies one version of a file on disk: modification time to the nanosecond,
// size, inode and device. A rewrite in place or a replacement by rename changes at least
// one of them, even within the same second.
//
// Plain value; any thread.
#pragma once

#include <stdint.h>

struct ProfileFileStamp {
  int32_t exists = 0;  // 0: no file (all other fields 0)
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  int64_t size = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
};

bool operator==(const ProfileFileStamp& a, const ProfileFileStamp& b);
inline bool operator!=(const ProfileFileStamp& a, const ProfileFileStamp& b) { return !(a == b); }

// Stamp of the file at `path` (through the system-call table). Returns 1 when a file is
// there, 0 when there is none or it cannot be looked at (*stamp then all zero).
int32_t ProfileStatFile(const char* path, ProfileFileStamp* stamp);
