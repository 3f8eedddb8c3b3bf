// RealtimeKernel: whether the running kernel reports itself as realtime.
//
// The kernel is realtime when one byte can be read from its flag file ("/sys/kernel/realtime")
// and that byte is '1'; a missing, empty or unreadable file means not realtime.
// The answer is computed once, on first use, and then cached for the process.
//
// Thread-safety: IsRealtimeKernel() is safe from any thread. ScopedRealtimeFlagFile is for
// tests: create it while no other thread asks, since it resets the cached answer.
#pragma once

#include <string>

namespace zu::dsc::osdep {

// The file the kernel uses to report realtime scheduling.
inline constexpr const char kRealtimeFlagFile[] = "/sys/kernel/realtime";

// True when the kernel is realtime (see above). Never throws.
bool IsRealtimeKernel() noexcept;

// Test seam: while the object lives, the check reads `path` instead of kRealtimeFlagFile and
// is made afresh on the next call; on destruction the previous path is restored and the
// cached answer dropped again. Scopes nest (last in, first out).
class ScopedRealtimeFlagFile {
 public:
  explicit ScopedRealtimeFlagFile(std::string path);
  ~ScopedRealtimeFlagFile();
  ScopedRealtimeFlagFile(const ScopedRealtimeFlagFile&) = delete;
  ScopedRealtimeFlagFile& operator=(const ScopedRealtimeFlagFile&) = delete;

 private:
  std::string previous_;
};

}  // namespace zu::dsc::osdep
