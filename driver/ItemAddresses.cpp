/*
 * Fills in the address property of bags in two steps: Request writes what is known at once and
 * queues the rest, then Complete waits once and writes the addresses found.
 */
#include "driver/ItemAddresses.h"

#include "driver/BagAccess.h"
#include "driver/PropertyTags.h"
#include "rules/WideText.h"

namespace zu::driver {

void ItemAddresses::Request(IvqSysPropertyBag4* bag, const std::string& host) {
  lookups_.Start(host);
  if (lookups_.Known(host) || host.empty()) {
    PutString(bag, TagIpAddress, lookups_.DottedAddressOf(host));
    return;
  }
  PutString(bag, TagIpAddress, "");
  // Room is made before AddRef, so growing the vector cannot throw once the reference is taken.
  waiting_.reserve(waiting_.size() + 1);
  bag->AddRef();
  waiting_.emplace_back(ZUComPtr<IvqSysPropertyBag4>(bag), host);
}

void ItemAddresses::Complete() {
  if (waiting_.empty()) return;
  lookups_.WaitAtMost(kHostLookupBound);
  for (const auto& [bag, host] : waiting_) {
    const std::string address = lookups_.DottedAddressOf(host);
    if (!address.empty()) static_cast<void>(bag->SetString(TagIpAddress, zu::dsc::Widen(address).c_str()));
  }
  waiting_.clear();
}

}  // namespace zu::driver
