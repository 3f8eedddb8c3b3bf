// A hex dump of bytes that arrive in pieces: lines of 16 bytes, each with its offset, the
// bytes in hexadecimal and as characters (a dot for what is not printable ASCII):
//
//   00000000  23 31 35 48 65 6c 6c 6f  0a                       |#15Hello.|
//
// One thread at a time. Writes to the given stream; its failures are the stream's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace visasys {

class HexDump {
 public:
  explicit HexDump(std::ostream& out) : out_(out) {}
  void Feed(const char* data, size_t size);
  // Prints the last, partial line.
  void Finish();
  uint64_t bytes() const { return offset_ + line_.size(); }

 private:
  void PrintLine();

  std::ostream& out_;
  uint64_t offset_ = 0;  // of the first byte of `line_`
  std::string line_;     // at most 16 bytes not yet printed
};

// The whole dump of `bytes`, for the shell and the tests.
std::string HexDumpText(const std::string& bytes);

}  // namespace visasys
