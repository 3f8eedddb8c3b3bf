// The plug-in's one exported function.
#include "zuvisa/PluginEntry.h"

#include "expert/CVisaSysExpert.h"
#include "expert/objmodel/BoundaryCall.h"

// Clears the host's pointer, then builds the expert inside CallAtBoundary and stores it only once
// creation has succeeded, so a failed creation leaves null.
extern "C" __attribute__((visibility("default"))) HRESULT createSysApiExpert(IvqSysExpert2** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return zu::objmodel::CallAtBoundary([&] {
    CZUComObject<CVisaSysExpert>* expert = nullptr;
    const HRESULT created = CZUComObject<CVisaSysExpert>::CreateInstance(&expert);
    if (FAILED(created)) return created;
    // This reference becomes the host's, which ends it with Release.
    expert->AddRef();
    *out = static_cast<IvqSysExpert2*>(expert);
    return S_OK;
  });
}
