// C entry points of the stand-in VISA library, with the standard's types.
#pragma once
#include <stdint.h>
#include <stddef.h>

#define SIMVISA_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ViStatus;
typedef uint32_t ViSession;
typedef uint32_t ViObject;
typedef uint32_t ViFindList;
typedef uint32_t ViAttr;
typedef uint32_t ViAccessMode;
typedef uintptr_t ViAttrState;  // pointer-sized, as the standard defines it

SIMVISA_EXPORT ViStatus viOpenDefaultRM(ViSession* session);
SIMVISA_EXPORT ViStatus viFindRsrc(ViSession session, const char* expr, ViFindList* findList,
                                   uint32_t* retCount, char desc[]);
SIMVISA_EXPORT ViStatus viFindNext(ViFindList findList, char desc[]);
SIMVISA_EXPORT ViStatus viParseRsrcEx(ViSession session, const char* rsrcName, uint16_t* intfType,
                                      uint16_t* intfNum, char rsrcClass[], char expandedName[],
                                      char aliasIfExists[]);
SIMVISA_EXPORT ViStatus viOpen(ViSession session, const char* rsrcName, ViAccessMode accessMode,
                               uint32_t openTimeout, ViSession* vi);
SIMVISA_EXPORT ViStatus viClose(ViObject vi);
SIMVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* attrValue);
SIMVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrValue);

// Location functions: each fills a buffer of at least 256 bytes with a terminated path.
SIMVISA_EXPORT int32_t visaConfigIniPath(char* buffer);
SIMVISA_EXPORT int32_t visaFrameworkPath(char* buffer);
SIMVISA_EXPORT int32_t visaResourceIdPath(char* buffer);

#ifdef __cplusplus
}
#endif
