#include "host/commandline/StandardOutput.h"

#include <cerrno>

#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"

namespace visasys {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

DescriptorBuffer::~DescriptorBuffer() {
  if (!closed_) Drain();
}

bool DescriptorBuffer::Drain() {
  const char* next = pbase();
  const char* end = pptr();
  while (next < end && error_.load() == 0) {
    const ssize_t written = kit::Sys().write(fd_.get(), next, static_cast<size_t>(end - next));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error_.store(errno);
    } else if (written == 0) {
      error_.store(EIO);
    } else {
      next += written;
    }
  }
  // After a failure nothing more is written: the output is already incomplete.
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_.load() == 0;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int DescriptorBuffer::sync() { return Drain() ? 0 : -1; }

int DescriptorBuffer::Close() {
  if (closed_) return error_.load();
  Drain();
  closed_ = true;
  // close() may report what a write could not (a delayed write error of a network file).
  const int closeError = fd_.Close();
  if (closeError != 0 && error_.load() == 0) error_.store(closeError);
  return error_.load();
}

HostError OutputFailure(int error) {
  if (error == EPIPE) return HostError(kExitBrokenPipe, "standard output closed").Quiet();
  HostError failure(kExitOutput, "cannot write to standard output", kit::ErrnoText(error));
  return failure.AlreadyInOutput();
}

}  // namespace visasys
