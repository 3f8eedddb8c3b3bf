// The calls the plug-in makes into the VISA library libvisa.so: eight functions of the
// published VISA standard and three location functions of the same library.
//
// The plug-in links against whatever libvisa.so is installed; it never implements these.
// Text arguments are NUL-terminated 8-bit strings; every output text buffer must hold
// kVisaBufferSize bytes. Results are VISA status codes (VisaStatus.h), negative on error.
//
// Thread-safety: the library's own. The plug-in calls it from host threads, and from its cache
// thread only to close an expert's sessions when a sink drops the expert's last reference
// inside a cache notice.
#pragma once

#include "foundation/visa/VisaAttributes.h"
#include "foundation/visa/VisaStatus.h"
#include "foundation/visa/VisaTypes.h"

// Access modes of viOpen.
constexpr ViAccessMode VI_NO_LOCK = 0;
constexpr ViAccessMode VI_LOAD_CONFIG = 4;

#define ZU_VISA_IMPORT __attribute__((visibility("default")))

extern "C" {

ZU_VISA_IMPORT ViStatus viOpenDefaultRM(ViSession* session);
// expr is a VISA search expression; findList, retCount and desc may be null.
ZU_VISA_IMPORT ViStatus viFindRsrc(ViSession session, const char* expr, ViFindList* findList,
                                   uint32_t* retCount, char desc[]);
ZU_VISA_IMPORT ViStatus viFindNext(ViFindList findList, char desc[]);
ZU_VISA_IMPORT ViStatus viParseRsrcEx(ViSession session, const char* rsrcName,
                                      uint16_t* intfType, uint16_t* intfNum, char rsrcClass[],
                                      char expandedName[], char aliasIfExists[]);
ZU_VISA_IMPORT ViStatus viOpen(ViSession session, const char* rsrcName, ViAccessMode accessMode,
                               uint32_t openTimeout, ViSession* vi);
ZU_VISA_IMPORT ViStatus viClose(ViObject vi);
// attrValue points to storage of the attribute's width (or a kVisaBufferSize text buffer).
ZU_VISA_IMPORT ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* attrValue);
ZU_VISA_IMPORT ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrValue);

// Location functions: each fills a buffer of at least kVisaBufferSize bytes with a
// NUL-terminated path and returns a negative value on failure.
ZU_VISA_IMPORT int32_t visaConfigIniPath(char* buffer);   // the VISA configuration file
ZU_VISA_IMPORT int32_t visaFrameworkPath(char* buffer);   // the VISA framework directory
ZU_VISA_IMPORT int32_t visaResourceIdPath(char* buffer);  // resource identification cache

}  // extern "C"
