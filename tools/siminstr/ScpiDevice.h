// What a simulated instrument answers: the dialogues of its description first, then the
// properties, status registers, error queues and channels of its device definition (their
// state in DeviceState, kept for the life of the instrument and shared by all its sessions),
// then the common commands every SCPI instrument has (*IDN?, *CLS, *ESR?, *STB?, *OPC?, *RST,
// SYSTem:ERRor[:NEXT]?). A message it does not know is a command error, as SCPI defines it:
// -113,"Undefined header" joins the error queue (at most 10; then -350,"Queue overflow"),
// the event status register's command-error bit (0x20) is set, and no answer comes, unless
// the description gives an `error` answer for unknown queries. A value a setter does not
// take queues -104,"Data type error" or -222,"Data out of range" (execution error, 0x10).
//
// An instrument of a pyvisa-sim device file answers as pyvisa-sim does instead: no common
// commands, a line split at the device's delimiter, and every message it does not take
// (unknown, or a refused value without the setter's own answer) gets the device's
// command_error answer, if any, and sets its status registers and error queues.
//
// Thread-safety: one thread at a time (zu-siminstr's event loop).
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tools/siminstr/DeviceState.h"
#include "tools/siminstr/InstrumentDescription.h"

namespace siminstr {

class ScpiDevice {
 public:
  // REQUIRES: instrument outlives this.
  explicit ScpiDevice(const InstrumentDescription& instrument) : instrument_(instrument), state_(instrument.model) {}

  // One program message without its termination. Returns the answer with the instrument's
  // response termination but without its final newline, which the endpoint adds; or none.
  // *note says what happened, for the request log.
  std::optional<std::string> Handle(const std::string& message, std::string* note);
  // The status byte: bit 5 (ESB) while an event is recorded, bit 4 (MAV) when
  // messageAvailable.
  uint8_t StatusByte(bool messageAvailable) const;

  const InstrumentDescription& instrument() const { return instrument_; }

 private:
  std::optional<std::string> HandleOne(const std::string& message, std::string* note);
  // The answer of a common command (own descriptions only); none when upper is not one.
  std::optional<std::optional<std::string>> CommonCommand(const std::string& upper, std::string* note);
  std::optional<std::string> Refused(const DeviceState::Outcome& outcome);
  std::optional<std::string> Unknown(const std::string& query, std::string* note);
  void PushError(const std::string& error, uint8_t eventBit);

  const InstrumentDescription& instrument_;
  DeviceState state_;
  std::deque<std::string> errors_;
  uint8_t eventStatus_ = 0;
};

// An IEEE 488.2 definite-length block of `bytes` data bytes, byte k being k mod 256.
std::string DefiniteLengthBlock(size_t bytes);

// Text of a request for a log line: control characters as \n, \r, \xNN; at most 200 bytes.
std::string Printable(const std::string& text);

}  // namespace siminstr
