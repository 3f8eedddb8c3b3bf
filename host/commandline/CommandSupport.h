// What the commands share: reading items through the expert, building requests, reporting
// edits, and the serial-settings change that `serial` and `import` both make.
// Used from the main thread of visasys; each throws HostError on failure.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/commandline/Commands.h"
#include "host/client/HostBag.h"
#include "host/client/Items.h"
#include "host/client/ValueText.h"

namespace visasys {

// The item `name` names (resource name or alias); status 4 when there is none.
Item GetItem(Context& context, const std::string& name);
// Every item of EnumerateItems, in the expert's order.
std::vector<Item> AllItems(Context& context);
// The expert's internal name ("zu-visa").
std::string InternalName(Context& context);

// The detail for a failed edit: `detail`, and for E_FAIL or E_ACCESSDENIED what is wrong with
// the VISA configuration file, if anything.
std::string EditDetail(Context& context, HRESULT result, const std::string& detail);
// Check() for the calls that change the configuration file (detail as above).
HRESULT CheckEdit(Context& context, HRESULT result, const std::string& what, const std::string& detail = {});

ComPtr<HostBag> NewRequest();
void Put(HostBag* bag, PropertyTag tag, uint32_t value);
void PutText(HostBag* bag, PropertyTag tag, const std::string& value);
void PutBool(HostBag* bag, PropertyTag tag, bool value);

// Tries `settings` on the port (ValidateItemChange) and stores them (ApplyItemChange).
void ApplySerialSettings(Context& context, const std::string& resource, const PortSettings& settings);

// Has the port judge `settings` as ApplySerialSettings does, then puts `previous` (what the
// port had) back, also when it refused them; stores nothing. The line carries the tried
// settings between the two calls. Throws HostError for a refusal, and for settings it could
// not put back.
void TrySerialSettings(Context& context, const std::string& resource, const PortSettings& settings,
                       const PortSettings& previous);

// Prints a JSON document on the command's output.
void Emit(Context& context, const nlohmann::ordered_json& document);

}  // namespace visasys
