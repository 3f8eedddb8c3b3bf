#include "simvisa/SerialLineBackend.h"

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {
bool IsSerialAttribute(ViAttr id) {
  return id == kAttrAsrlBaud || id == kAttrAsrlDataBits || id == kAttrAsrlParity ||
         id == kAttrAsrlStopBits || id == kAttrAsrlFlowCntrl;
}
}  // namespace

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
  if (accepts_.count(attr) && !SerialValueAccepted(accepts_, attr, value)) return kErrorNsupAttrState;
  ViStatus status = tty_->Apply(attr, value);
  if (status != kSuccess) return status;
  SerialSettings now;
  status = tty_->Read(&now);
  if (status == kSuccess) StoreSerialSettings(now, values);
  return status;
}

}  // namespace simvisa
