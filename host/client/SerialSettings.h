// The settings of a serial port through the expert: shown, changed, or only tried. The port
// alone judges settings (ValidateItemChange sets them on it); ApplyItemChange stores them in
// the VISA configuration file. Each throws HostError on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/client/Plugin.h"
#include "host/client/ValueText.h"

namespace visasys {

// The settings to change; those not given stay as the port has them.
struct SerialRequest {
  std::optional<uint32_t> baud;
  std::optional<uint32_t> dataBits;
  std::optional<std::string> parity;    // none odd even mark space
  std::optional<std::string> stopBits;  // 1 1.5 2
  std::optional<std::string> flow;      // none xon rts dtr
};

struct SerialResult {
  std::string resource;
  PortSettings settings;  // what the port has now
  bool changed = false;   // whether the request asked for any change
};

// The port's settings, changed as `request` asks when it asks anything (status 2 when the
// item is no serial port or a word is none of the setting's). A refusal of the expert that
// is about one setting names it: HostError::field() is "baud", "dataBits", "parity",
// "stopBits" or "flow".
SerialResult ChangeSerialSettings(Expert& expert, const std::string& name, const SerialRequest& request);

// Tries `settings` on the port (ValidateItemChange) and stores them (ApplyItemChange).
void ApplySerialSettings(Expert& expert, const std::string& resource, const PortSettings& settings);

// Has the port judge `settings` as ApplySerialSettings does, then puts `previous` (what the
// port had) back, also when it refused them; stores nothing. Throws HostError for a refusal,
// and for settings it could not put back.
void TrySerialSettings(Expert& expert, const std::string& resource, const PortSettings& settings,
                       const PortSettings& previous);

}  // namespace visasys
