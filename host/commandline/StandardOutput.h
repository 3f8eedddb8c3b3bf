// Standard output of visasys, written with write(2) so that every failure is seen.
//
// std::cout goes through a DescriptorBuffer on descriptor 1: a write that fails (EPIPE after
// the reader left, ENOSPC on /dev/full, EIO) keeps its errno, fails the stream and drops what
// follows. The commands' callers then end with OutputFailure. SIGPIPE is ignored in visasys, so
// a reader that closed the pipe shows up here as EPIPE.
//
// One thread writes at a time (the main thread, or during `watch` the notice thread);
// error() may be read from any thread.
#pragma once

#include <atomic>
#include <streambuf>

#include "host/client/Errors.h"
#include "kit/UniqueFd.h"

namespace visasys {

class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  // The descriptor written to; -1 once closed.
  int fd() const { return fd_.get(); }
  // The errno of the first failed write, or 0.
  int error() const { return error_.load(); }
  // Writes what is buffered and closes the descriptor; the errno of the first failure of any
  // write or of the close, or 0.
  int Close();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes the buffered bytes; false (error() set) when a write fails.
  bool Drain();

  kit::UniqueFd fd_;
  bool closed_ = false;
  std::atomic<int> error_{0};
  char buffer_[8192];
};

// The failure of a command whose output could not be written: quiet with kExitBrokenPipe for
// EPIPE, else kExitOutput naming standard output and the error.
HostError OutputFailure(int error);

}  // namespace visasys
