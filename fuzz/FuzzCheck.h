// Property checks shared by the libFuzzer targets and by the test that replays their
// regression inputs.
//
// A check function takes one input and verifies properties of the code under test with
// FUZZ_CHECK. A failed property goes to the installed failure handler: the default prints the
// message and aborts (libFuzzer then saves the input); the replay test installs one that
// throws, so one bad file fails one test case instead of the whole program.
//
// Thread-safety: the handler is process-wide; install it before any check runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zufuzz {

using FailureHandler = void (*)(const char* file, int line, const std::string& message);

// Installs `handler` (nullptr: print and abort) and returns the previous one.
FailureHandler SetFailureHandler(FailureHandler handler);

// Checks skip the properties that known, still open faults break (listed with their inputs
// in fuzz/open/<target>) unless this is switched off, so that fuzzing goes on finding new
// faults. Default on.
bool ToleratingOpenFaults();
void SetToleratingOpenFaults(bool tolerate);

[[noreturn]] void Fail(const char* file, int line, const std::string& message);

// A connected stream socket pair whose far end has already sent data (cut where the socket
// buffer is full, which is also an input) and closed its sending side, as a server that wrote
// its replies and left: a client reading the near end can never wait. *farEnd stays open (the
// client's own sends have somewhere to go) and is the caller's to close. -1 when no pair
// could be made.
int ServedStream(const uint8_t* data, size_t size, int* farEnd);

// Reads an input as a stream of small decisions followed by texts. Past the end every
// read gives zero or the empty text, so any input is a valid program.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  bool Empty() const { return position_ >= size_; }
  // Bytes up to the next NUL (dropped) or the end.
  std::string Text();
  // Everything not yet read.
  std::string Rest();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Printable form of a text for failure messages.
std::string Quoted(const std::string& text);

}  // namespace zufuzz

// The handler never returns (it aborts or throws).
#define FUZZ_CHECK(condition, message)                                         \
  do {                                                                         \
    if (!(condition)) {                                                        \
      ::zufuzz::Fail(__FILE__, __LINE__, std::string(#condition ": ") + (message)); \
    }                                                                          \
  } while (0)
