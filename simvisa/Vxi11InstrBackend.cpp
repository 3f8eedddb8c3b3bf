#include "simvisa/Vxi11InstrBackend.h"

#include "simvisa/VisaConstants.h"
#include "simvisa/vxi11/Vxi11Protocol.h"

namespace simvisa {

namespace {

int64_t LinkTimeout(uint32_t timeoutMs) { return timeoutMs == kTimeoutInfinite ? -1 : int64_t{timeoutMs}; }

// device_unlock waits for nothing on the instrument; this bounds the network's part.
constexpr int64_t kUnlockTimeoutMs = 1000;

constexpr uint16_t kAllFlushBits = kReadBuf | kWriteBuf | kReadBufDiscard | kWriteBufDiscard | kIoInBuf |
                                   kIoOutBuf | kIoInBufDiscard | kIoOutBufDiscard;

}  // namespace

ViStatus Vxi11InstrBackend::Set(ViAttr, int64_t, std::map<ViAttr, AttrValue>*) { return kErrorNsupAttr; }

ViStatus Vxi11InstrBackend::Write(const uint8_t* data, size_t count, const TransferSettings& settings,
                                  size_t* written) {
  return link_->Write(data, count, settings.sendEnd, LinkTimeout(settings.timeoutMs), written);
}

ViStatus Vxi11InstrBackend::Read(uint8_t* buffer, size_t count, const TransferSettings& settings, size_t* got) {
  *got = 0;
  if (count == 0) return kSuccessMaxCount;
  // With END suppressed a read goes on past the instrument's END, within one time-out.
  const auto deadline = vxi11::DeadlineAfter(LinkTimeout(settings.timeoutMs));
  for (bool first = true;; first = false) {
    int64_t left = -1;
    if (settings.timeoutMs != kTimeoutInfinite) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - vxi11::Clock::now()).count();
      if (left <= 0 && !first) return kErrorTimeout;
      if (left < 0) left = 0;
    }
    vxi11::ReadResult result;
    const ViStatus status = link_->Read(buffer + *got, count - *got, settings.termCharEnabled, settings.termChar,
                                        left, &result);
    *got += result.count;
    if (status != kSuccess) return status;
    if ((result.reason & vxi11::kReasonEnd) != 0 && !settings.suppressEnd) return kSuccess;
    if ((result.reason & vxi11::kReasonTermChar) != 0 && settings.termCharEnabled) return kSuccessTermChar;
    if (*got == count) return kSuccessMaxCount;
  }
}

ViStatus Vxi11InstrBackend::Clear(const TransferSettings& settings) {
  return link_->Clear(LinkTimeout(settings.timeoutMs));
}

ViStatus Vxi11InstrBackend::ReadStb(const TransferSettings& settings, uint16_t* status) {
  uint8_t statusByte = 0;
  const ViStatus result = link_->ReadStatusByte(LinkTimeout(settings.timeoutMs), &statusByte);
  *status = statusByte;
  return result;
}

ViStatus Vxi11InstrBackend::LockDevice(bool exclusive, const char*, uint32_t timeout_ms) {
  if (!exclusive) return kSuccess;
  const ViStatus status = link_->Lock(LinkTimeout(timeout_ms));
  deviceLocked_ = status == kSuccess;
  return status;
}

ViStatus Vxi11InstrBackend::UnlockDevice() {
  if (!deviceLocked_) return kSuccess;
  deviceLocked_ = false;
  return link_->Unlock(kUnlockTimeoutMs);
}

ViStatus Vxi11InstrBackend::Flush(uint16_t mask, const TransferSettings&) {
  if (mask == 0 || (mask & ~kAllFlushBits) != 0) return kErrorInvMask;
  return kSuccess;
}

}  // namespace simvisa
