#include "expert/CVisaSysExpert.h"

#include <cstring>

#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "expert/objmodel/RsrcClassTable.h"
#include "foundation/text/WideText.h"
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

CVisaSysExpert::CVisaSysExpert() { zu::objmodel::FillRsrcClassTable(); }

CVisaSysExpert::~CVisaSysExpert() {
  // The cache (none is created yet) would go first, then the driver; then the sink.
  driver.reset();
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

// Not built yet: initialisation, the item operations, create/delete, plug-and-play,
// import/export and notices come with a later change. Until then they report E_NOTIMPL and
// touch nothing.
HRESULT CVisaSysExpert::Initialize() { return E_NOTIMPL; }
HRESULT CVisaSysExpert::Uninitialize() { return E_NOTIMPL; }
HRESULT CVisaSysExpert::EnumerateItems(ItemSink*) { return E_NOTIMPL; }
HRESULT CVisaSysExpert::EnumerateItemNames(IvqSysEnumStringList**) { return E_NOTIMPL; }
HRESULT CVisaSysExpert::GetItem(const wchar_t*, IvqSysPropertyBag4**) { return E_NOTIMPL; }
HRESULT CVisaSysExpert::SetAlias(const wchar_t*, const wchar_t*, uint32_t, int32_t*, CzuBStr*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::ValidateItemChange(const wchar_t*, IvqSysPropertyBag*,
                                           IvqSysEnumPropertyTag**, CzuBStr*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::ApplyItemChange(const wchar_t*, IvqSysPropertyBag*, int32_t*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::ValidateNewItemRequest(IvqSysPropertyBag*, IvqSysEnumPropertyTag**,
                                               int32_t*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::CreateNewItem(IvqSysPropertyBag*, int32_t*, IvqSysPropertyBag4**) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::RemoveItem(const wchar_t*, int32_t, int32_t*, int32_t*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::SetChangeSink(ItemChangeSink*) { return E_NOTIMPL; }
HRESULT CVisaSysExpert::GetExportTags(void*, IvqSysEnumPropertyTag**) { return E_NOTIMPL; }
HRESULT CVisaSysExpert::PrepareImport(IvqSysPropertyBag*, int32_t*, int32_t, int32_t*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpert::ImportItem(const wchar_t*, IvqSysPropertyBag*, int32_t*, int32_t*) {
  return E_NOTIMPL;
}
void CVisaSysExpert::OnItemsAdded(const std::vector<std::string>&) {}
void CVisaSysExpert::OnItemsChanged(const std::vector<std::string>&) {}
void CVisaSysExpert::OnItemsRemoved(const std::vector<std::string>&) {}
