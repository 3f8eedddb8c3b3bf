/*
 * Decides where a read ends within the bytes received so far. SerialEndMarker turns the serial
 * settings into a mark to look for, and FindReadEnd applies it together with the term char and the
 * count. Nothing is kept between calls: the caller passes from to skip bytes already searched,
 * while the length found is counted from the start of the buffer.
 */
#include "simvisa/ReadTermination.h"

#include <algorithm>
#include <cstring>

#include "simvisa/VisaConstants.h"

namespace simvisa {

EndMarker SerialEndMarker(const TransferSettings& settings) {
  EndMarker m;
  if (settings.asrlEndIn == kAsrlEndTermChar) {
    m.kind = EndMarker::Kind::kByte;
    m.value = settings.termChar;
  } else if (settings.asrlEndIn == kAsrlEndLastBit) {
    m.kind = EndMarker::Kind::kHighBit;
    // A data width outside 5 to 8 is taken as 8. With 7 bits the mask is 1 << 6 = 0x40, with 8 it
    // is 0x80.
    int bits = settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8;
    m.value = static_cast<uint8_t>(1u << (bits - 1));
  }
  return m;
}

namespace {

// FindReadEnd without END (a byte stream): only the term char or the count end a read, so
// the bytes are searched as a block rather than one at a time.
bool FindStreamReadEnd(const uint8_t* bytes, size_t from, size_t available, size_t count,
                       const TransferSettings& settings, size_t* length, ViStatus* status) {
  const size_t limit = std::min(available, count);
  // Nothing new to look at, so the read goes on.
  if (from >= limit) return false;
  if (settings.termCharEnabled) {
    const void* at = std::memchr(bytes + from, settings.termChar, limit - from);
    if (at != nullptr) {
      *length = static_cast<size_t>(static_cast<const uint8_t*>(at) - bytes) + 1;
      *status = kSuccessTermChar;
      return true;
    }
  }
  // With 10 bytes wanted and 6 there, more must arrive.
  if (limit < count) return false;
  *length = count;
  *status = kSuccessMaxCount;
  return true;
}

}  // namespace

bool FindReadEnd(const uint8_t* bytes, size_t from, size_t available, size_t count,
                 const TransferSettings& settings, const EndMarker& end, bool lastIsEnd,
                 size_t* length, ViStatus* status) {
  if (count == 0) {
    *length = 0;
    *status = kSuccessMaxCount;
    return true;
  }
  if (end.kind == EndMarker::Kind::kNone && !lastIsEnd) {
    return FindStreamReadEnd(bytes, from, available, count, settings, length, status);
  }
  for (size_t i = from; i < available && i < count; ++i) {
    uint8_t byte = bytes[i];
    bool isEnd = (lastIsEnd && i + 1 == available) ||
                 (end.kind == EndMarker::Kind::kByte && byte == end.value) ||
                 (end.kind == EndMarker::Kind::kHighBit && (byte & end.value) != 0);
    *length = i + 1;
    // END is tested before the term char and the count, so a byte that is several of these reports
    // kSuccess. A suppressed END falls through to the other two.
    if (isEnd && !settings.suppressEnd) {
      *status = kSuccess;
      return true;
    }
    if (settings.termCharEnabled && byte == settings.termChar) {
      *status = kSuccessTermChar;
      return true;
    }
    if (i + 1 == count) {
      *status = kSuccessMaxCount;
      return true;
    }
  }
  // length may have been written by now; it means something only when true is returned.
  return false;
}

}  // namespace simvisa
