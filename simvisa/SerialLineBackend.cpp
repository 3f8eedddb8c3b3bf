/*
 * Checks and applies serial attributes for two kinds of line, and moves the bytes of the tty kind.
 * Both Set methods turn away foreign attributes first and bad values second; the simulated one
 * then stores the request itself, the tty one what the device reports after the change. Write and
 * Read on the tty go through ReadyForTransfers, so the line is raw before channel_ moves a byte.
 * Clear and Flush deal with two layers, the channel's buffer and the driver's queues.
 */
#include "simvisa/SerialLineBackend.h"

#include <termios.h>

#include <vector>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {
bool IsSerialAttribute(ViAttr id) {
  return id == kAttrAsrlBaud || id == kAttrAsrlDataBits || id == kAttrAsrlParity ||
         id == kAttrAsrlStopBits || id == kAttrAsrlFlowCntrl;
}
}  // namespace

// A list in accepts replaces the built-in range instead of narrowing it: a list of just 9600
// refuses 19200, and an empty list refuses every value.
bool SerialValueAccepted(const AcceptedValues& accepts, ViAttr attr, int64_t value) {
  auto listed = accepts.find(attr);
  if (listed != accepts.end()) {
    for (int64_t v : listed->second) {
      if (v == value) return true;
    }
    return false;
  }
  switch (attr) {
    case kAttrAsrlBaud: return value > 0 && value <= 0xFFFFFFFFLL;
    case kAttrAsrlDataBits: return value >= 5 && value <= 8;
    case kAttrAsrlParity: return value >= kParityNone && value <= kParitySpace;
    case kAttrAsrlStopBits: return value == kStopOne || value == kStopOneHalf || value == kStopTwo;
    case kAttrAsrlFlowCntrl:
      // Zero and any combination of the three flags pass; a single bit outside them refuses the
      // value.
      return (value & ~int64_t{kFlowXonXoff | kFlowRtsCts | kFlowDtrDsr}) == 0;
  }
  return false;
}

void StoreSerialSettings(const SerialSettings& s, std::map<ViAttr, AttrValue>* values) {
  (*values)[kAttrAsrlBaud] = AttrValue::Number(s.baudRate);
  (*values)[kAttrAsrlDataBits] = AttrValue::Number(s.dataBits);
  (*values)[kAttrAsrlParity] = AttrValue::Number(s.parity);
  (*values)[kAttrAsrlStopBits] = AttrValue::Number(s.stopBits);
  (*values)[kAttrAsrlFlowCntrl] = AttrValue::Number(s.flowControl);
}

ViStatus SimulatedSerialBackend::Set(ViAttr attr, int64_t value,
                                     std::map<ViAttr, AttrValue>* values) {
  if (!IsSerialAttribute(attr)) return kErrorNsupAttr;
  if (!SerialValueAccepted(accepts_, attr, value)) return kErrorNsupAttrState;
  (*values)[attr] = AttrValue::Number(value);
  return kSuccess;
}

ViStatus TtySerialBackend::Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) {
  if (!IsSerialAttribute(attr)) return kErrorNsupAttr;
  // An attribute without a list skips the range check here and is left to Apply, because termios
  // can take less than the standard range (no 1.5 stop bits, for example).
  if (accepts_.count(attr) && !SerialValueAccepted(accepts_, attr, value)) return kErrorNsupAttrState;
  ViStatus status = tty_->Apply(attr, value);
  if (status != kSuccess) return status;
  SerialSettings now;
  status = tty_->Read(&now);
  // Refreshes all five attributes from the device, not just attr.
  if (status == kSuccess) StoreSerialSettings(now, values);
  return status;
}

ViStatus TtySerialBackend::ReadyForTransfers() {
  if (raw_) return kSuccess;
  ViStatus status = tty_->MakeRaw();
  // Stays false after a failure, so the next transfer tries again.
  raw_ = status == kSuccess;
  return status;
}

ViStatus TtySerialBackend::Write(const uint8_t* data, size_t count,
                                 const TransferSettings& settings, size_t* written) {
  *written = 0;
  ViStatus ready = ReadyForTransfers();
  if (ready != kSuccess) return ready;
  // An empty write sends no END, and marked.back() below relies on count being above zero.
  bool end = settings.sendEnd && count > 0;
  if (end && settings.asrlEndOut == kAsrlEndLastBit) {
    // Only the last byte has the highest data bit set.
    int bits = settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8;
    // With 7 data bits this is 1 << 6 = 0x40, with 8 it is 0x80.
    uint8_t high = static_cast<uint8_t>(1u << (bits - 1));
    std::vector<uint8_t> marked(data, data + count);
    for (uint8_t& b : marked) b = static_cast<uint8_t>(b & ~high);
    marked.back() = static_cast<uint8_t>(marked.back() | high);
    // The marked copy is as long as the caller's data, so *written needs no correction.
    return channel_.Write(marked.data(), count, settings.timeoutMs, written);
  }
  ViStatus status = channel_.Write(data, count, settings.timeoutMs, written);
  // END goes out only after the data was written with kSuccess.
  if (status != kSuccess || !end) return status;
  if (settings.asrlEndOut == kAsrlEndTermChar) {
    size_t sent = 0;  // the term char is not one of the caller's bytes
    return channel_.Write(&settings.termChar, 1, settings.timeoutMs, &sent);
  }
  if (settings.asrlEndOut == kAsrlEndBreak) return tty_->SendBreak();
  return kSuccess;
}

ViStatus TtySerialBackend::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                                size_t* got) {
  *got = 0;
  ViStatus ready = ReadyForTransfers();
  if (ready != kSuccess) return ready;
  return channel_.Read(buffer, count, settings, SerialEndMarker(settings), got);
}

ViStatus TtySerialBackend::Clear(const TransferSettings&) {
  ViStatus status = tty_->DiscardQueued(TCIOFLUSH);
  // Runs even when the tty call failed; the status returned is the tty's.
  channel_.Flush(kReadBuf);
  return status;
}

ViStatus TtySerialBackend::ReadStb(const TransferSettings&, uint16_t* status) {
  *status = 0;
  return kErrorNsupOper;
}

ViStatus TtySerialBackend::Flush(uint16_t mask, const TransferSettings&) {
  ViStatus status = channel_.Flush(mask);
  if (status != kSuccess) return status;
  // Other masks stop at the channel and leave the driver's output queue alone.
  if (mask & (kIoOutBufDiscard | kWriteBufDiscard)) return tty_->DiscardQueued(TCOFLUSH);
  return kSuccess;
}

}  // namespace simvisa
