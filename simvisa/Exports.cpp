// The C entry points. Each forwards to the core and stops every exception at the boundary.
#include <new>

#include "simvisa/SimVisaExports.h"
#include "simvisa/VisaConstants.h"
#include "simvisa/VisaCore.h"

namespace {
template <typename Call>
ViStatus Guarded(Call call) {
  try {
    return call(simvisa::VisaCore::Instance());
  } catch (const std::bad_alloc&) {
    return simvisa::kErrorAlloc;
  } catch (...) {
    return simvisa::kErrorSystemError;
  }
}
}  // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViSession* session) {
  return Guarded([&](simvisa::VisaCore& core) { return core.OpenDefaultRM(session); });
}

ViStatus viFindRsrc(ViSession session, const char* expr, ViFindList* findList, uint32_t* retCount,
                    char desc[]) {
  return Guarded(
      [&](simvisa::VisaCore& core) { return core.FindRsrc(session, expr, findList, retCount, desc); });
}

ViStatus viFindNext(ViFindList findList, char desc[]) {
  return Guarded([&](simvisa::VisaCore& core) { return core.FindNext(findList, desc); });
}

ViStatus viParseRsrcEx(ViSession session, const char* rsrcName, uint16_t* intfType,
                       uint16_t* intfNum, char rsrcClass[], char expandedName[],
                       char aliasIfExists[]) {
  return Guarded([&](simvisa::VisaCore& core) {
    return core.ParseRsrcEx(session, rsrcName, intfType, intfNum, rsrcClass, expandedName,
                            aliasIfExists);
  });
}

ViStatus viOpen(ViSession session, const char* rsrcName, ViAccessMode accessMode,
                uint32_t openTimeout, ViSession* vi) {
  return Guarded([&](simvisa::VisaCore& core) {
    return core.Open(session, rsrcName, accessMode, openTimeout, vi);
  });
}

ViStatus viClose(ViObject vi) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Close(vi); });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* attrValue) {
  return Guarded([&](simvisa::VisaCore& core) { return core.GetAttribute(vi, attribute, attrValue); });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrValue) {
  return Guarded([&](simvisa::VisaCore& core) { return core.SetAttribute(vi, attribute, attrValue); });
}

}  // extern "C"
