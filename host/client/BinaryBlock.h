// An IEEE 488.2 arbitrary block as it arrives from an instrument, in pieces of any size:
// definite length `#<n><len><bytes>` (n digits of length, then len bytes) or indefinite
// `#0<bytes>` up to END, whose last newline is the block's terminator, not data. The data
// go to a sink as they come, so a block is never held in memory whole.
//
// One thread at a time. Failures: Feed and Finish throw BlockError on a malformed header or
// a block that ended short; the sink's own exceptions pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace visasys {

class BlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives the block's data, piece by piece, in order.
using ByteSink = std::function<void(const char* data, size_t size)>;

class BlockParser {
 public:
  explicit BlockParser(ByteSink sink) : sink_(std::move(sink)) {}

  // Takes the next piece; returns how many of its bytes belong to the block (fewer than
  // `size` only once the definite block is complete: the rest, such as the answer's
  // newline, follows the block).
  size_t Feed(const char* data, size_t size);
  // True once a definite block has all its bytes (an indefinite one needs Finish).
  bool complete() const { return state_ == State::kDone; }
  bool indefinite() const { return state_ == State::kIndefinite; }
  // The header of a definite block is read and data are due.
  bool inData() const { return state_ == State::kData; }
  // The answer ended (END, or the peer is done): throws BlockError unless the block is
  // whole; an indefinite block ends here, without its last newline.
  void Finish();

  // Bytes of data handed to the sink so far, and the declared length (0 when indefinite).
  uint64_t delivered() const { return delivered_; }
  uint64_t declared() const { return declared_; }

 private:
  enum class State { kHash, kDigitCount, kLength, kData, kIndefinite, kDone };
  void Deliver(const char* data, size_t size);
  void TakeHeaderByte(char c);

  ByteSink sink_;
  State state_ = State::kHash;
  int lengthDigits_ = 0;    // digits of the length still to come
  uint64_t declared_ = 0;
  uint64_t remaining_ = 0;  // of a definite block's data
  uint64_t delivered_ = 0;
  bool heldNewline_ = false;  // an indefinite block's last byte so far was a newline, kept back
};

}  // namespace visasys
