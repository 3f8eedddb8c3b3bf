// Message I/O with a simulated instrument (SimulatedInstrument.h), and the backend of a
// simulated resource that has nothing else (GPIB, VXI, PXI, USB and described TCPIP INSTR).
// A write hands the bytes to the instrument, with END when VI_ATTR_SEND_END_EN is set; a
// read takes its answers. Each answer ends with END, except on a serial line, which has no
// END: there the answers are one byte stream and VI_ATTR_ASRL_END_IN says what ends a
// read (a write's END is VI_ATTR_ASRL_END_OUT's: the term char is appended for
// VI_ASRL_END_TERMCHAR). Nothing more comes while no answer waits, so such a read gives
// VI_ERROR_TMO at once rather than after the time-out.
//
// Thread-safety: as MessageBackend. Failure behaviour: never fails but for VI_ERROR_TMO.
#pragma once
#include <utility>

#include "simvisa/MessageBackend.h"
#include "simvisa/SessionBackend.h"
#include "simvisa/SimulatedInstrument.h"

namespace simvisa {

class SimulatedMessages : public MessageBackend {
 public:
  SimulatedMessages(SimulatedInstrument instrument, bool serialLine)
      : instrument_(std::move(instrument)), serialLine_(serialLine) {}

  ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings,
                 size_t* written) override;
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                size_t* got) override;
  ViStatus Clear(const TransferSettings& settings) override;
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;

 private:
  SimulatedInstrument instrument_;
  bool serialLine_;
};

// A simulated resource whose attributes are all held values, with an instrument behind it.
class SimulatedInstrumentBackend : public SessionBackend {
 public:
  explicit SimulatedInstrumentBackend(SimulatedInstrument instrument)
      : messages_(std::move(instrument), false) {}
  ViStatus Set(ViAttr, int64_t, std::map<ViAttr, AttrValue>*) override;
  MessageBackend* Messages() override { return &messages_; }

 private:
  SimulatedMessages messages_;
};

}  // namespace simvisa
