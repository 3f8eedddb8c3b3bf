// UniqueFd: the one owner of a file descriptor in the programs.
//
// Closes the descriptor when it goes (errors of that close are lost: call Close() where they
// matter, as after a write whose data must be on disk). Move-only. Closes go through the
// programs' system-call table (kit/ProgramSystemCalls.h), so a fault test sees them.
// Thread-safety: one object is used by one thread at a time.
#pragma once

namespace kit {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it; the object is empty after.
  int Release();
  // Closes the descriptor held (if any) and holds `fd` instead; a failed close is ignored.
  void Reset(int fd = -1);
  // Closes the descriptor and reports the outcome: 0, or the errno of a failed close (the
  // descriptor is released all the same, as on Linux). 0 when empty. EINTR counts as closed.
  int Close();

 private:
  int fd_ = -1;  // -1: empty
};

}  // namespace kit
