// The settings of a serial port as codes and as the words people type and read: parity,
// stop bits, flow control and the range of data bits. The codes are those the VISA library
// and the configuration file use (stop bits in tenths: 10, 15, 20; flow control as bits).
//
// Constants and static tables: safe from any thread.
#pragma once

#include <cstdint>

#include "rules/CodeWords.h"

namespace zu::rules {

// "none" 0, "odd" 1, "even" 2, "mark" 3, "space" 4.
CodeWords ParityWords();
// "1" 10, "1.5" 15, "2" 20.
CodeWords StopBitsWords();
// "none" 0, "xon" 1, "rts" 2, "dtr" 4.
CodeWords FlowControlWords();

// Data bits a port may be set to: 5 to 8.
inline constexpr uint32_t kFewestDataBits = 5;
inline constexpr uint32_t kMostDataBits = 8;
constexpr bool IsDataBits(int64_t bits) { return bits >= kFewestDataBits && bits <= kMostDataBits; }

}  // namespace zu::rules
