// The host's sinks: objects of the host that the expert calls back.
//
// The host framework gives these two interfaces no identifier and no published slot table;
// the expert never asks for them with QueryInterface, it only calls them. They are declared
// minimally here: IUnknown, then the one operation the expert uses, at slot 3.
#pragma once

#include <cstdint>

#include "zuvisa/Enumerators.h"
#include "zuvisa/PropertyBag.h"
#include "zuvisa/Unknown.h"

class IvqSysExpert2;

// Receives the items of EnumerateItems one by one. The bag is borrowed for the call; the sink
// AddRefs it to keep it.
class ItemSink : public IUnknown {
 public:
  virtual HRESULT AddItem(IvqSysPropertyBag4* item) = 0;  // 3

 protected:
  ~ItemSink() = default;
};

// Notice kinds passed to ItemChangeSink::OnItemsChange.
enum ItemChangeKind : int32_t {
  kItemsAdded = 1,
  kItemsRemoved = 2,
  kItemsChanged = 3,
};

// Receives change notices registered with IvqSysExpertPlugPlay::SetChangeSink. `expert` (the
// expert's primary interface) and `names` are borrowed for the call.
class ItemChangeSink : public IUnknown {
 public:
  virtual HRESULT OnItemsChange(IvqSysExpert2* expert, int32_t kind,
                                IvqSysEnumStringList* names) = 0;  // 3

 protected:
  ~ItemChangeSink() = default;
};
