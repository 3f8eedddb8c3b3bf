#include "simvisa/ReadTermination.h"

#include "simvisa/VisaConstants.h"

namespace simvisa {

EndMarker SerialEndMarker(const TransferSettings& settings) {
  EndMarker m;
  if (settings.asrlEndIn == kAsrlEndTermChar) {
    m.kind = EndMarker::Kind::kByte;
    m.value = settings.termChar;
  } else if (settings.asrlEndIn == kAsrlEndLastBit) {
    m.kind = EndMarker::Kind::kHighBit;
    int bits = settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8;
    m.value = static_cast<uint8_t>(1u << (bits - 1));
  }
  return m;
}

bool FindReadEnd(const uint8_t* bytes, size_t from, size_t available, size_t count,
                 const TransferSettings& settings, const EndMarker& end, bool lastIsEnd,
                 size_t* length, ViStatus* status) {
  if (count == 0) {
    *length = 0;
    *status = kSuccessMaxCount;
    return true;
  }
  for (size_t i = from; i < available && i < count; ++i) {
    uint8_t byte = bytes[i];
    bool isEnd = (lastIsEnd && i + 1 == available) ||
                 (end.kind == EndMarker::Kind::kByte && byte == end.value) ||
                 (end.kind == EndMarker::Kind::kHighBit && (byte & end.value) != 0);
    *length = i + 1;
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
  return false;
}

}  // namespace simvisa
