/*
 * Builds the property bags sent to the expert: NewRequest starts one, and each typed put hands its
 * result to Check, so a refused property stops the building at once.
 */
#include "host/client/Requests.h"

#include "host/client/Errors.h"
#include "host/client/Text.h"

namespace visasys {

ComPtr<HostBag> NewRequest() { return ComPtr<HostBag>(HostBag::Create()); }

void Put(HostBag* bag, PropertyTag tag, uint32_t value) { Check(bag->SetULong(tag, value), "building the request"); }

void PutText(HostBag* bag, PropertyTag tag, const std::string& value) {
  Check(bag->SetString(tag, Widen(value).c_str()), "building the request");
}

void PutBool(HostBag* bag, PropertyTag tag, bool value) {
  Check(bag->SetBool(tag, value ? 1 : 0), "building the request");
}

}  // namespace visasys
