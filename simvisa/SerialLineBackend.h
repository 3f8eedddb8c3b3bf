// Serial-port sessions. A simulated line accepts the values its description lists (or, when
// it lists none, the values the standard defines for each attribute); a tty line also
// has to get each value through termios and read it back.
//
// Thread-safety and failures: as SessionBackend.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "simvisa/SerialTty.h"
#include "simvisa/SessionBackend.h"

namespace simvisa {

using AcceptedValues = std::map<ViAttr, std::vector<int64_t>>;

// True when value is allowed for the serial attribute attr under accepts.
bool SerialValueAccepted(const AcceptedValues& accepts, ViAttr attr, int64_t value);

// Stores the five serial attributes of settings in *values.
void StoreSerialSettings(const SerialSettings& settings, std::map<ViAttr, AttrValue>* values);

class SimulatedSerialBackend : public SessionBackend {
 public:
  explicit SimulatedSerialBackend(AcceptedValues accepts) : accepts_(std::move(accepts)) {}
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;

 private:
  AcceptedValues accepts_;
};

class TtySerialBackend : public SessionBackend {
 public:
  TtySerialBackend(std::unique_ptr<SerialTty> tty, AcceptedValues accepts)
      : tty_(std::move(tty)), accepts_(std::move(accepts)) {}
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  const SerialTty& tty() const { return *tty_; }

 private:
  std::unique_ptr<SerialTty> tty_;
  AcceptedValues accepts_;
};

}  // namespace simvisa
