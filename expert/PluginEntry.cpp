// Entry point of the plug-in; the expert object arrives with the object model.
#include "zuvisa/PluginEntry.h"

extern "C" __attribute__((visibility("default"))) HRESULT createSysApiExpert(IvqSysExpert2** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return E_NOTIMPL;
}
