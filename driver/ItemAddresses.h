// ItemAddresses: TagIpAddress of the items one operation describes from their names, with the
// host names looked up side by side (HostAddressLookups.h) and written once the operation
// has waited for all of them.
//
// Each bag gets TagIpAddress as soon as it is filled: the address of a numeric host, "" for
// a name (what an unresolved name keeps). Complete() then waits, once for all names, and
// writes each address found. The bags are kept (one reference each) until then, also those
// the operation drops meanwhile.
//
// Thread-safety: one object per operation, used by one thread; call Complete() after the
// driver's lock is released, so that the wait holds nobody else. Failures: Request throws
// the bag's failure code as a long and std::bad_alloc; Complete reports nothing: a bag that
// cannot take its address keeps "".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/HostAddressLookups.h"
#include "expert/objmodel/ComObject.h"
#include "zuvisa/PropertyBag.h"

namespace zu::driver {

class ItemAddresses {
 public:
  ItemAddresses() = default;
  ItemAddresses(const ItemAddresses&) = delete;
  ItemAddresses& operator=(const ItemAddresses&) = delete;

  // TagIpAddress of `bag` for `host`, now or in Complete().
  void Request(IvqSysPropertyBag4* bag, const std::string& host);

  // Waits for the lookups, at most kHostLookupBound in all, and writes each address found.
  void Complete();

 private:
  HostAddressLookups lookups_;
  std::vector<std::pair<ZUComPtr<IvqSysPropertyBag4>, std::string>> waiting_;  // bag, host
};

}  // namespace zu::driver
