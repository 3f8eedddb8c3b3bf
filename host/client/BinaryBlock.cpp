/*
 * Parses the block as a state machine whose whole progress lives in the members, so an answer may
 * be cut at any byte. Feed drives it: header bytes go one at a time through TakeHeaderByte, data
 * go in runs through Deliver to the sink, and Finish judges at the end of the answer whether the
 * block was whole. Nothing leads back from kDone to kHash, so a parser serves one block.
 */
#include "host/client/BinaryBlock.h"

#include <algorithm>
#include <cstdio>

namespace visasys {

namespace {

// A byte of a header as the message shows it: printable, or its code.
std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  char text[8];
  snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Twenty digits could overflow 64 bits; no instrument sends a block that large.
constexpr uint64_t kMaxLength = UINT64_MAX / 10;

}  // namespace

void BlockParser::Deliver(const char* data, size_t size) {
  // The sink never sees an empty piece, such as the one left when a lone newline is held back.
  if (size == 0) return;
  delivered_ += size;
  sink_(data, size);
}

void BlockParser::TakeHeaderByte(char c) {
  switch (state_) {
    case State::kHash:
      if (c != '#') throw BlockError("the answer is no block: it begins with " + Shown(c) + ", not '#'");
      state_ = State::kDigitCount;
      return;
    case State::kDigitCount:
      if (c < '0' || c > '9') throw BlockError("malformed block header: " + Shown(c) + " after '#' is no digit");
      // For "#210" this is 2; the digits '1' and '0' then make declared_ 1 and 10, and the count
      // reaching 0 ends the header.
      lengthDigits_ = c - '0';
      state_ = lengthDigits_ == 0 ? State::kIndefinite : State::kLength;
      return;
    case State::kLength:
      if (c < '0' || c > '9') throw BlockError("malformed block header: " + Shown(c) + " in its length");
      if (declared_ > kMaxLength) throw BlockError("malformed block header: the length is too large");
      declared_ = declared_ * 10 + static_cast<uint64_t>(c - '0');
      if (--lengthDigits_ == 0) {
        remaining_ = declared_;
        // "#10" is whole with its header: in kData it would wait for bytes that never come, and
        // Finish would call it short.
        state_ = declared_ == 0 ? State::kDone : State::kData;
      }
      return;
    default:
      return;
  }
}

size_t BlockParser::Feed(const char* data, size_t size) {
  size_t used = 0;
  while (used < size && state_ != State::kDone) {
    if (state_ == State::kData) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, size - used));
      Deliver(data + used, take);
      used += take;
      remaining_ -= take;
      if (remaining_ == 0) state_ = State::kDone;
    } else if (state_ == State::kIndefinite) {
      // The last newline before END is the terminator: keep it back until more follows.
      if (heldNewline_) Deliver("\n", 1);
      const size_t rest = size - used;
      // Fed "a\n" and then "b", this delivers "a" and keeps the newline; the next call sends the
      // newline first, then "b".
      heldNewline_ = data[size - 1] == '\n';
      Deliver(data + used, heldNewline_ ? rest - 1 : rest);
      used = size;
    } else {
      TakeHeaderByte(data[used++]);
    }
  }
  // For "#15hello\n" this is 8 of 9 bytes: the loop stops at kDone and leaves the newline to the
  // caller.
  return used;
}

void BlockParser::Finish() {
  switch (state_) {
    case State::kDone:
      return;
    case State::kIndefinite:
      // The newline still held is the terminator: it is dropped and was never counted in
      // delivered_.
      heldNewline_ = false;
      state_ = State::kDone;
      return;
    case State::kData:
      throw BlockError("short block: " + std::to_string(delivered_) + " of " + std::to_string(declared_) +
                       " bytes came before the answer ended");
    default:
      throw BlockError(state_ == State::kHash ? "the answer is empty, no block"
                                              : "short block: the answer ended inside the block's header");
  }
}

}  // namespace visasys
