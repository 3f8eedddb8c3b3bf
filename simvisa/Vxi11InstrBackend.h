// A TCPIP INSTR session on a VXI-11 link (vxi11/Vxi11Link.h). viWrite sends through
// device_write with END on the last byte when VI_ATTR_SEND_END_EN; viRead ends where the
// instrument's reason says: END (VI_SUCCESS, unless VI_ATTR_SUPPRESS_END_EN, when the read
// goes on), the term char when VI_ATTR_TERMCHAR_EN (VI_SUCCESS_TERM_CHAR; the instrument
// is asked to stop there), or the count (VI_SUCCESS_MAX_CNT; the rest stays in the
// instrument for the next read). viClear is device_clear, viReadSTB device_readstb. The link
// holds no buffer of its own, so viFlush has nothing to do beyond checking its mask.
// An exclusive lock of the session is the instrument's lock too (device_lock, waiting for
// another link's lock within the lock's time-out; device_unlock with the last level); VXI-11
// has no shared lock, so a shared one stays the library's. Closing the session ends the
// link (destroy_link), which lets the instrument's lock go.
//
// Thread-safety and failures: as SessionBackend, MessageBackend and Vxi11Link.
#pragma once
#include <memory>

#include "simvisa/MessageBackend.h"
#include "simvisa/SessionBackend.h"
#include "simvisa/vxi11/Vxi11Link.h"

namespace simvisa {

class Vxi11InstrBackend : public SessionBackend, public MessageBackend {
 public:
  explicit Vxi11InstrBackend(std::unique_ptr<vxi11::Vxi11Link> link) : link_(std::move(link)) {}

  // No attribute of a VXI-11 session reaches the link: the session keeps them all.
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  MessageBackend* Messages() override { return this; }

  ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings, size_t* written) override;
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings, size_t* got) override;
  ViStatus Clear(const TransferSettings& settings) override;
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;
  ViStatus LockDevice(bool exclusive, const char* shared_key, uint32_t timeout_ms) override;
  ViStatus UnlockDevice() override;
  void Cancel() override { link_->Cancel(); }

 private:
  std::unique_ptr<vxi11::Vxi11Link> link_;
  bool deviceLocked_ = false;  // device_lock granted, not yet unlocked
};

}  // namespace simvisa
