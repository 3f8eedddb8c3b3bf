#include "expert/CVisaSysExpert.h"

#include <cstring>

#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "expert/objmodel/RsrcClassTable.h"
#include "rules/WideText.h"
#include "zuvisa/InterfaceIds.h"

namespace {

// Stores a new copy of `text` in the out-string `out`.
HRESULT ReturnString(const wchar_t* text, CzuBStr* out) {
  if (out == nullptr) return E_POINTER;
  out->ClearOut();
  wchar_t* copy = AllocBStr(text);
  if (copy == nullptr) return E_OUTOFMEMORY;
  out->SetOut(copy);
  return S_OK;
}

}  // namespace

CVisaSysExpert::CVisaSysExpert() {
  zu::objmodel::FillRsrcClassTable();
  // Also makes the list of pending experts after the class table, so it is gone before the
  // table at unload.
  DeletePendingExperts();
}

CVisaSysExpert::~CVisaSysExpert() {
  // FinalRelease has deleted the cache and the driver while the object was whole; this is
  // for an expert destroyed another way (a failed creation). The cache goes first: its thread
  // calls cacheUpdateHandler, which takes expertLock and uses changeSink. Then the driver,
  // the sink, the handler; expertLock last (a member).
  DeleteCacheAndDriver();
  changeSink.Reset();
  cacheUpdateHandler.clear();
}

const ZUComInterfaceEntry* CVisaSysExpert::GetInterfaceTable() {
  static const ZUComInterfaceEntry table[] = {
      ZU_COM_INTERFACE_ENTRY(IvqSysExpertInfo),
      ZU_COM_INTERFACE_ENTRY(IvqSysExpert),
      ZU_COM_INTERFACE_ENTRY(IvqSysExpert2),
      ZU_COM_INTERFACE_ENTRY(IvqSysExpertCreateDelete),
      ZU_COM_INTERFACE_ENTRY(IvqSysExpertImportExport),
      ZU_COM_INTERFACE_ENTRY(IvqSysExpertPlugPlay),
      ZU_COM_INTERFACE_TABLE_END};
  return table;
}

uint32_t CVisaSysExpert::GetRsrcClassBit(const wchar_t* name) {
  return zu::objmodel::GetRsrcClassBit(name);
}

HRESULT CVisaSysExpert::GetExpertId(GUID* id) {
  if (id == nullptr) return E_POINTER;
  std::memcpy(id, &ZUVISA_EXPERT_ID, sizeof *id);
  return S_OK;
}

HRESULT CVisaSysExpert::GetDisplayName(CzuBStr* name) { return ReturnString(kDisplayName, name); }

HRESULT CVisaSysExpert::GetVersion(CzuBStr* version) {
  if (version == nullptr) return E_POINTER;
  version->ClearOut();
  return zu::objmodel::CallAtBoundary([&] {
    const std::wstring wide = zu::dsc::Widen(kVersion);
    return ReturnString(wide.c_str(), version);
  });
}

HRESULT CVisaSysExpert::GetInternalName(CzuBStr* name) { return ReturnString(kInternalName, name); }

HRESULT CVisaSysExpert::Reserved1() { return E_NOTIMPL; }
HRESULT CVisaSysExpert::Reserved2() { return E_NOTIMPL; }
