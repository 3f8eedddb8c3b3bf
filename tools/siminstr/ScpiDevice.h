// What a simulated instrument answers: the dialogues of its description first, then the
// common commands every SCPI instrument has (*IDN?, *CLS, *ESR?, *STB?, *OPC?, *RST,
// SYSTem:ERRor[:NEXT]?). A message it does not know is a command error, as SCPI defines it:
// -113,"Undefined header" joins the error queue (at most 10; then -350,"Queue overflow"),
// the event status register's command-error bit (0x20) is set, and no answer comes, unless
// the description gives an `error` answer for unknown queries.
//
// Thread-safety: one thread at a time (zu-siminstr's event loop).
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tools/siminstr/InstrumentDescription.h"

namespace siminstr {

class ScpiDevice {
 public:
  explicit ScpiDevice(const InstrumentDescription& instrument) : instrument_(instrument) {}

  // One program message without its termination. Returns the answer (without termination),
  // or none; *note says what happened, for the request log.
  std::optional<std::string> Handle(const std::string& message, std::string* note);
  // The status byte: bit 5 (ESB) while an event is recorded, bit 4 (MAV) when
  // messageAvailable.
  uint8_t StatusByte(bool messageAvailable) const;

  const InstrumentDescription& instrument() const { return instrument_; }

 private:
  void PushError(const std::string& error);

  const InstrumentDescription& instrument_;
  std::deque<std::string> errors_;
  uint8_t eventStatus_ = 0;
};

// Text of a request for a log line: control characters as \n, \r, \xNN; at most 200 bytes.
std::string Printable(const std::string& text);

}  // namespace siminstr
