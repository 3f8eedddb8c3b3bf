// When a read ends, as the VISA standard orders the conditions: at END (VI_SUCCESS, unless
// VI_ATTR_SUPPRESS_END_EN), else at the term char when VI_ATTR_TERMCHAR_EN
// (VI_SUCCESS_TERM_CHAR), else when the count is full (VI_SUCCESS_MAX_CNT). Shared by every
// backend so that they end reads alike. Plain functions; safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "simvisa/MessageBackend.h"

namespace simvisa {

// What marks END among the received bytes: nothing (a byte stream such as TCP), a byte
// value (a serial line's VI_ASRL_END_TERMCHAR), or the highest data bit
// (VI_ASRL_END_LAST_BIT).
struct EndMarker {
  enum class Kind { kNone, kByte, kHighBit } kind = Kind::kNone;
  uint8_t value = 0;  // the byte, or the mask of the highest data bit
};

// The END marker of a serial line under VI_ATTR_ASRL_END_IN (a break is not seen: none).
EndMarker SerialEndMarker(const TransferSettings& settings);

// Looks at bytes[from, available) for the end of a read of at most count bytes; bytes
// before `from` were looked at already and did not end it. lastIsEnd: the byte at
// available - 1 carries END (a message's last byte). True, with the read's length and
// status, when the read ends within them; false when it needs more bytes.
bool FindReadEnd(const uint8_t* bytes, size_t from, size_t available, size_t count,
                 const TransferSettings& settings, const EndMarker& end, bool lastIsEnd,
                 size_t* length, ViStatus* status);

}  // namespace simvisa
