// Splits the bytes of a SCPI stream (a TCP connection, a serial line) into program
// messages ended by a newline; a carriage return before it is dropped. A message that grows
// past kMaxMessageBytes without its newline is thrown away (counted in discarded()), so a
// peer that never ends its message cannot make the instrument grow without bound.
//
// Thread-safety: one thread at a time.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace siminstr {

class MessageSplitter {
 public:
  static constexpr size_t kMaxMessageBytes = 64 * 1024;

  // The messages that data completes, in order.
  std::vector<std::string> Feed(const char* data, size_t size);
  // The bytes of a message not yet ended (a VXI-11 END ends it without a newline); empty
  // afterwards.
  std::string TakeRest();
  size_t discarded() const { return discarded_; }

 private:
  std::string pending_;
  size_t discarded_ = 0;
};

}  // namespace siminstr
