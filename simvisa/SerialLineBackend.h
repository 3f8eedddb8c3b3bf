// Serial-port sessions. A simulated line accepts the values its description lists (or, when
// it lists none, the values the standard defines for each attribute) and has a simulated
// instrument on it; a tty line also has to get each value through termios and read it
// back, and carries the session's bytes. A serial line has no END of its own: on a tty,
// VI_ATTR_ASRL_END_IN says what ends a read (the term char, the highest data bit, or
// nothing; a break is not seen), and with VI_ATTR_SEND_END_EN a write's END is what
// VI_ATTR_ASRL_END_OUT says (the term char appended, the highest bit set on the last byte
// and cleared on the others, or a break after the data).
//
// Thread-safety and failures: as SessionBackend and MessageBackend.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "simvisa/SerialTty.h"
#include "simvisa/SessionBackend.h"
#include "simvisa/SimulatedMessages.h"
#include "simvisa/StreamChannel.h"

namespace simvisa {

using AcceptedValues = std::map<ViAttr, std::vector<int64_t>>;

// True when value is allowed for the serial attribute attr under accepts.
bool SerialValueAccepted(const AcceptedValues& accepts, ViAttr attr, int64_t value);

// Stores the five serial attributes of settings in *values.
void StoreSerialSettings(const SerialSettings& settings, std::map<ViAttr, AttrValue>* values);

class SimulatedSerialBackend : public SessionBackend {
 public:
  SimulatedSerialBackend(AcceptedValues accepts, SimulatedInstrument instrument)
      : accepts_(std::move(accepts)), messages_(std::move(instrument), true) {}
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  MessageBackend* Messages() override { return &messages_; }

 private:
  AcceptedValues accepts_;
  SimulatedMessages messages_;
};

class TtySerialBackend : public SessionBackend, public MessageBackend {
 public:
  // REQUIRES: tty is open. It is made raw (SerialTty::MakeRaw) before the first transfer.
  TtySerialBackend(std::unique_ptr<SerialTty> tty, AcceptedValues accepts)
      : tty_(std::move(tty)), accepts_(std::move(accepts)), channel_(tty_->fd(), false) {}
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  MessageBackend* Messages() override { return this; }
  const SerialTty& tty() const { return *tty_; }

  ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings,
                 size_t* written) override;
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                size_t* got) override;
  // Drops what was received and what the driver holds either way.
  ViStatus Clear(const TransferSettings& settings) override;
  // A serial line has no status byte: VI_ERROR_NSUP_OPER.
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  // As StreamChannel::Flush; VI_IO_OUT_BUF_DISCARD and VI_WRITE_BUF_DISCARD also drop what
  // the driver has not sent.
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;
  void Cancel() override { channel_.Cancel(); }

 private:
  // Makes the tty raw, once; its status.
  ViStatus ReadyForTransfers();

  std::unique_ptr<SerialTty> tty_;
  AcceptedValues accepts_;
  StreamChannel channel_;
  bool raw_ = false;
};

}  // namespace simvisa
