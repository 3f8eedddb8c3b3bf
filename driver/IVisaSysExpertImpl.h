// IVisaSysExpertImpl: what the expert asks of the driver behind it.
//
// The expert owns exactly one implementation (CVisaSysExpertDriver), creates it on Initialize
// and deletes it through the virtual destructor. The slot order below is fixed: the virtual
// destructor (two entries), then the fifteen operations in declaration order.
//
// Conventions: names are wide texts as the host gave them (borrowed); `bag` parameters are
// host bag interfaces, borrowed for the call (bags to fill are the expert's own
// IvqSysPropertyBag4, requests are read through IvqSysPropertyBag); bags returned carry one
// reference for the caller; `message` receives a new wide error text when it is not null.
// Results are HRESULT codes; no exception leaves an operation.
// Thread-safety: operations may be called from several host threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zuvisa/BStr.h"
#include "zuvisa/Enumerators.h"
#include "zuvisa/PropertyBag.h"
#include "zuvisa/Result.h"

class IVisaSysExpertImpl {
 public:
  virtual ~IVisaSysExpertImpl() = default;

  // Every item as a filled bag (one reference each, in `items`). S_OK with at least one
  // item, S_FALSE with none, E_FAIL when listing the resources failed.
  virtual HRESULT EnumerateItems(std::vector<IvqSysPropertyBag4*>& items) = 0;
  // Every resource name. S_OK, S_FALSE when the search found nothing, E_FAIL when it failed.
  virtual HRESULT EnumerateItemNames(std::vector<std::wstring>& names) = 0;
  // Fills `bag` with the properties of `name`. S_OK, VQ_E_RESOURCE_NOT_ACCESSIBLE, or an
  // error of the bag.
  virtual HRESULT GetItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) = 0;
  // Adds what the driver knows to a bag the expert built itself. Always S_OK.
  virtual HRESULT CompleteItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) = 0;
  // Change notices to the expert on / off. S_OK.
  virtual HRESULT EnableChangeNotification() = 0;
  virtual HRESULT DisableChangeNotification() = 0;
  // Sets the alias of `name`. `flags` bit 0: take the alias away from another resource;
  // *takenOver is set to 1 when that happened and *otherResource names that resource.
  virtual HRESULT SetItemAlias(const wchar_t* name, const wchar_t* alias, uint32_t flags,
                               int32_t* takenOver, CzuBStr* otherResource) = 0;
  // Tries the serial settings of `bag` on the resource.
  virtual HRESULT ApplySerialSettings(const wchar_t* name, IvqSysPropertyBag* bag,
                                      CzuBStr* message) = 0;
  // Opens `rsrcName` to see whether it answers; `itemName` is ignored. S_OK or
  // VQ_E_RESOURCE_NOT_ACCESSIBLE.
  virtual HRESULT TestItemAccess(const wchar_t* itemName, const wchar_t* rsrcName,
                                 CzuBStr* message) = 0;
  // Applies the changed properties of `bag` to `name`; *result is always set to 0.
  virtual HRESULT ModifyItem(const wchar_t* name, IvqSysPropertyBag* bag, int32_t* result) = 0;
  // Checks a creation request; *tags receives the tags it uses. `third` is ignored.
  virtual HRESULT ValidateNewItem(IvqSysPropertyBag* request, IvqSysEnumPropertyTag** tags,
                                  int32_t* third) = 0;
  // Creates the item a request describes; *item receives its bag.
  virtual HRESULT CreateItem(IvqSysPropertyBag* request, IvqSysPropertyBag4** item) = 0;
  // Deletes `name`; mode -1 only checks that deletion is allowed.
  virtual HRESULT DeleteItem(const wchar_t* name, int32_t mode) = 0;
  // The alias of `name`, or "" when it has none or is unknown. A failure to read it (no
  // memory, the lock refused) is thrown as the HRESULT (a long), never returned as "".
  virtual std::wstring GetItemAlias(const wchar_t* name) = 0;
  // Prepares an imported item; sets *result to 0.
  virtual HRESULT PrepareImportItem(IvqSysPropertyBag* bag, int32_t* result) = 0;
  // GetItemProperties for a caller that has already narrowed `name` (to `narrowName`), so that a
  // read of one item narrows it once.
  virtual HRESULT GetNarrowedItemProperties(const wchar_t* name, const std::string& narrowName,
                                            IvqSysPropertyBag4* bag) {
    (void)narrowName;
    return GetItemProperties(name, bag);
  }
};
