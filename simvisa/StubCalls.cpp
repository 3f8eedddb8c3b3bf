// Placeholder entry points until the simulated system exists: nothing is found or opened.
#include "simvisa/SimVisaExports.h"

namespace {
constexpr ViStatus kErrorRsrcNotFound = static_cast<ViStatus>(0xBFFF0011u);
constexpr ViStatus kErrorInvObject = static_cast<ViStatus>(0xBFFF000Eu);
}  // namespace

extern "C" {
ViStatus viOpenDefaultRM(ViSession* session) {
  if (session == nullptr) return static_cast<ViStatus>(0xBFFF0074u);
  *session = 1;
  return 0;
}
ViStatus viFindRsrc(ViSession, const char*, ViFindList* findList, uint32_t* retCount, char desc[]) {
  if (findList) *findList = 0;
  if (retCount) *retCount = 0;
  if (desc) desc[0] = '\0';
  return kErrorRsrcNotFound;
}
ViStatus viFindNext(ViFindList, char desc[]) {
  if (desc) desc[0] = '\0';
  return kErrorRsrcNotFound;
}
ViStatus viParseRsrcEx(ViSession, const char*, uint16_t*, uint16_t*, char[], char[], char[]) {
  return static_cast<ViStatus>(0xBFFF0012u);
}
ViStatus viOpen(ViSession, const char*, ViAccessMode, uint32_t, ViSession* vi) {
  if (vi) *vi = 0;
  return kErrorRsrcNotFound;
}
ViStatus viClose(ViObject) { return 0; }
ViStatus viGetAttribute(ViObject, ViAttr, void*) { return kErrorInvObject; }
ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) { return kErrorInvObject; }
}
