// The host's requests to the expert: a new HostBag and typed puts that report a failed put
// as HostError ("building the request").
#pragma once

#include <cstdint>
#include <string>

#include "host/client/ComPtr.h"
#include "host/client/HostBag.h"

namespace visasys {

ComPtr<HostBag> NewRequest();
void Put(HostBag* bag, PropertyTag tag, uint32_t value);
void PutText(HostBag* bag, PropertyTag tag, const std::string& value);
void PutBool(HostBag* bag, PropertyTag tag, bool value);

}  // namespace visasys
