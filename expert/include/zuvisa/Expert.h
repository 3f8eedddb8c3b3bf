// The expert's interfaces: the chain IvqSysExpertInfo -> IvqSysExpert -> IvqSysExpert2 (the
// primary interface) and the three secondary interfaces.
//
// Common rules: a null required pointer gives E_POINTER before anything else happens, and
// out-parameters are cleared before work starts, so they are null/0 on every failure path.
// Wide names are borrowed texts; strings and interfaces returned belong to the caller. The
// host may call from several threads at once.
//
// An expert that is not initialised (before Initialize, after Uninitialize, or after an
// Initialize that failed) has nothing to work on: every operation of IvqSysExpert,
// IvqSysExpert2, IvqSysExpertCreateDelete and IvqSysExpertImportExport that needs the
// resources checks its pointers, clears its out-parameters and then returns
// ZUVISA_E_NOT_INITIALIZED without doing anything else. Exceptions: the identity operations,
// Initialize, Uninitialize, the Reserved slots and GetExportTags work as always, and
// SetChangeSink(null) withdraws a sink (S_OK) while SetChangeSink(sink) keeps nothing and
// returns ZUVISA_E_NOT_INITIALIZED.
#pragma once

#include <cstdint>

#include "zuvisa/BStr.h"
#include "zuvisa/Enumerators.h"
#include "zuvisa/Guid.h"
#include "zuvisa/PropertyBag.h"
#include "zuvisa/Sinks.h"
#include "zuvisa/Unknown.h"

// The operation needs an initialised expert (E_UNEXPECTED's value: called out of order).
inline constexpr HRESULT ZUVISA_E_NOT_INITIALIZED = zuvisa::detail::Code(0x8000FFFFu);

class IvqSysExpertInfo : public IUnknown {
 public:
  virtual HRESULT GetExpertId(GUID* id) = 0;              // 3
  virtual HRESULT GetDisplayName(CzuBStr* name) = 0;      // 4
  virtual HRESULT GetVersion(CzuBStr* version) = 0;       // 5
  virtual HRESULT GetInternalName(CzuBStr* name) = 0;     // 6

 protected:
  ~IvqSysExpertInfo() = default;
};

class IvqSysExpert : public IvqSysExpertInfo {
 public:
  virtual HRESULT Initialize() = 0;                                           // 7
  virtual HRESULT Uninitialize() = 0;                                         // 8
  virtual HRESULT EnumerateItems(ItemSink* sink) = 0;                         // 9
  virtual HRESULT EnumerateItemNames(IvqSysEnumStringList** names) = 0;       // 10
  virtual HRESULT GetItem(const wchar_t* name, IvqSysPropertyBag4** item) = 0;  // 11
  // 12: takes no part in the system; always E_NOTIMPL. Declared without arguments: whatever
  // a caller passes is ignored, and the caller cleans up its own arguments on these ABIs.
  virtual HRESULT Reserved1() = 0;

 protected:
  ~IvqSysExpert() = default;
};

class IvqSysExpert2 : public IvqSysExpert {
 public:
  virtual HRESULT Reserved2() = 0;  // 13: as Reserved1
  // 14. `flags` bit 0: take the alias away from another resource; *takenOver is set to 1 when
  // that happened and *otherResource then names the other resource.
  virtual HRESULT SetAlias(const wchar_t* name, const wchar_t* alias, uint32_t flags,
                           int32_t* takenOver, CzuBStr* otherResource) = 0;
  // 15. `errorText` is optional.
  virtual HRESULT ValidateItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                                     IvqSysEnumPropertyTag** changedTags,
                                     CzuBStr* errorText) = 0;
  // 16
  virtual HRESULT ApplyItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                                  int32_t* result) = 0;

 protected:
  ~IvqSysExpert2() = default;
};

class IvqSysExpertCreateDelete : public IUnknown {
 public:
  // 3. `third` is an out-value the host passes; the expert clears it (32 bits).
  virtual HRESULT ValidateNewItemRequest(IvqSysPropertyBag* request,
                                         IvqSysEnumPropertyTag** tags, int32_t* third) = 0;
  // 4. `status` is optional and set to 0.
  virtual HRESULT CreateNewItem(IvqSysPropertyBag* request, int32_t* status,
                                IvqSysPropertyBag4** item) = 0;
  // 5. mode -1 only checks that deletion is allowed; `out1`, `out2` optional, set to 0.
  virtual HRESULT RemoveItem(const wchar_t* name, int32_t mode, int32_t* out1,
                             int32_t* out2) = 0;

 protected:
  ~IvqSysExpertCreateDelete() = default;
};

class IvqSysExpertPlugPlay : public IUnknown {
 public:
  // 3. Registers (AddRef) or, with null, withdraws the change sink.
  virtual HRESULT SetChangeSink(ItemChangeSink* sink) = 0;

 protected:
  ~IvqSysExpertPlugPlay() = default;
};

class IvqSysExpertImportExport : public IUnknown {
 public:
  // 3. The first argument is ignored.
  virtual HRESULT GetExportTags(void* reserved, IvqSysEnumPropertyTag** tags) = 0;
  // 4
  virtual HRESULT PrepareImport(IvqSysPropertyBag* item, int32_t* result, int32_t mode,
                                int32_t* needsChange) = 0;
  // 5. `status` is optional and set to 0.
  virtual HRESULT ImportItem(const wchar_t* name, IvqSysPropertyBag* item, int32_t* result,
                             int32_t* status) = 0;

 protected:
  ~IvqSysExpertImportExport() = default;
};
