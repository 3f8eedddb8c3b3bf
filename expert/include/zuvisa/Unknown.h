// IUnknown: the first three slots of every host interface.
//
// Interfaces are abstract classes whose virtual functions are, in declaration order, the
// slots of the interface's table; derived interfaces append theirs. They declare no virtual
// destructor (that would take slots): objects delete themselves on their last Release. The
// non-virtual protected destructor keeps anyone from deleting through an interface pointer.
//
// Reference rules: an interface pointer returned through an out-parameter carries one
// reference for the caller; one passed in is borrowed for the call and AddRef'ed by the callee
// only if it keeps it.
#pragma once

#include <cstdint>

#include "zuvisa/Guid.h"
#include "zuvisa/Result.h"

class IUnknown {
 public:
  // Slot 0. Null `object` gives E_POINTER; otherwise *object is cleared, then set (with one
  // reference) to the interface with identifier `iid`, or E_NOINTERFACE.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  // Slot 1. Returns the new reference count.
  virtual uint32_t AddRef() = 0;
  // Slot 2. Returns the new reference count; the object deletes itself at 0.
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};
