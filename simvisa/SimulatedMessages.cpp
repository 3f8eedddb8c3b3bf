#include "simvisa/SimulatedMessages.h"

#include <cstring>
#include <string>

#include "simvisa/ReadTermination.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

ViStatus SimulatedMessages::Write(const uint8_t* data, size_t count,
                                  const TransferSettings& settings, size_t* written) {
  if (!serialLine_) {
    instrument_.Receive(data, count, settings.sendEnd);
  } else {
    instrument_.Receive(data, count, false);
    if (settings.sendEnd && settings.asrlEndOut == kAsrlEndTermChar) {
      instrument_.Receive(&settings.termChar, 1, false);
    }
  }
  *written = count;
  return kSuccess;
}

ViStatus SimulatedMessages::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                                 size_t* got) {
  *got = 0;
  std::deque<std::string>& answers = instrument_.output();
  // Without END between them (a serial line, or END suppressed) the answers run together.
  bool stream = serialLine_ || settings.suppressEnd;
  std::string bytes;
  if (stream) {
    for (const std::string& a : answers) bytes += a;
  } else if (!answers.empty()) {
    bytes = answers.front();
  }
  EndMarker end = serialLine_ ? SerialEndMarker(settings) : EndMarker();
  size_t length = 0;
  ViStatus status;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!FindReadEnd(data, 0, bytes.size(), count, settings, end, !stream && !bytes.empty(),
                   &length, &status)) {
    length = bytes.size();
    status = kErrorTimeout;  // all there is, and no more will come
  }
  if (length > 0) std::memcpy(buffer, data, length);
  *got = length;
  // Drop what was read from the front of the queue.
  for (size_t left = length; left > 0;) {
    std::string& front = answers.front();
    if (front.size() <= left) {
      left -= front.size();
      answers.pop_front();
    } else {
      front.erase(0, left);
      left = 0;
    }
  }
  return status;
}

ViStatus SimulatedMessages::Clear(const TransferSettings&) {
  instrument_.Clear();
  return kSuccess;
}

ViStatus SimulatedMessages::ReadStb(const TransferSettings&, uint16_t* status) {
  *status = instrument_.StatusByte();
  return kSuccess;
}

ViStatus SimulatedMessages::Flush(uint16_t mask, const TransferSettings&) {
  if (mask == 0 || (mask & ~kFlushMaskBits) != 0) return kErrorInvMask;
  // The discarding read-buffer bits drop the answers not read; nothing else is buffered.
  if (mask & (kReadBufDiscard | kIoInBufDiscard)) instrument_.output().clear();
  return kSuccess;
}

ViStatus SimulatedInstrumentBackend::Set(ViAttr, int64_t, std::map<ViAttr, AttrValue>*) {
  return kErrorNsupAttr;
}

}  // namespace simvisa
