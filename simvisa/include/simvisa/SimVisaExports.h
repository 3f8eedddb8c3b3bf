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
typedef uint8_t ViUInt8;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint32_t ViUInt32;
typedef uint64_t ViUInt64;
typedef uint16_t ViBoolean;
typedef unsigned char ViByte;
typedef const ViByte* ViConstBuf;
typedef void* ViAddr;
typedef uint32_t ViEventType;
typedef uint32_t ViEventFilter;
typedef uint32_t ViEvent;
typedef uint32_t ViJobId;
// Bus addresses and sizes are as wide as a pointer on this platform, as the standard has it.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t ViBusAddress;
typedef uint64_t ViBusSize;
#else
typedef uint32_t ViBusAddress;
typedef uint32_t ViBusSize;
#endif
typedef uint64_t ViBusAddress64;
typedef ViStatus (*ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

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
SIMVISA_EXPORT ViStatus viParseRsrc(ViSession session, const char* rsrcName, uint16_t* intfType,
                                    uint16_t* intfNum);
SIMVISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, char desc[]);

// Message-based I/O.
SIMVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 count,
                                   ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viBufRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viClear(ViSession vi);
SIMVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViUInt16* status);
SIMVISA_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask);

// Events (none are produced).
SIMVISA_EXPORT ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                      ViEventFilter context);
SIMVISA_EXPORT ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
SIMVISA_EXPORT ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
SIMVISA_EXPORT ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                      ViEventType* outEventType, ViEvent* outContext);
SIMVISA_EXPORT ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                         ViAddr userHandle);
SIMVISA_EXPORT ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                           ViAddr userHandle);

// Operations the library does not implement: each gives VI_ERROR_NSUP_OPER on a session
// (VI_ERROR_INV_OBJECT on anything else), so a caller learns that rather than finding
// the function missing. The peek and poke functions do nothing (a peek reads 0).
SIMVISA_EXPORT ViStatus viAssertIntrSignal(ViSession vi, ViInt16 mode, ViUInt32 statusID);
SIMVISA_EXPORT ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol);
SIMVISA_EXPORT ViStatus viAssertUtilSignal(ViSession vi, ViUInt16 line);
SIMVISA_EXPORT ViStatus viGpibCommand(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viGpibControlATN(ViSession vi, ViUInt16 mode);
SIMVISA_EXPORT ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode);
SIMVISA_EXPORT ViStatus viGpibPassControl(ViSession vi, ViUInt16 primAddr, ViUInt16 secAddr);
SIMVISA_EXPORT ViStatus viGpibSendIFC(ViSession vi);
SIMVISA_EXPORT ViStatus viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8* val8);
SIMVISA_EXPORT ViStatus viIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8* val8);
SIMVISA_EXPORT ViStatus viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8);
SIMVISA_EXPORT ViStatus viOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8);
SIMVISA_EXPORT ViStatus viMoveIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt8* buf8);
SIMVISA_EXPORT ViStatus viMoveIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViUInt8* buf8);
SIMVISA_EXPORT ViStatus viMoveOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, const ViUInt8* buf8);
SIMVISA_EXPORT ViStatus viMoveOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, const ViUInt8* buf8);
SIMVISA_EXPORT ViStatus viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16* val16);
SIMVISA_EXPORT ViStatus viIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16* val16);
SIMVISA_EXPORT ViStatus viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16);
SIMVISA_EXPORT ViStatus viOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16);
SIMVISA_EXPORT ViStatus viMoveIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt16* buf16);
SIMVISA_EXPORT ViStatus viMoveIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViUInt16* buf16);
SIMVISA_EXPORT ViStatus viMoveOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, const ViUInt16* buf16);
SIMVISA_EXPORT ViStatus viMoveOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, const ViUInt16* buf16);
SIMVISA_EXPORT ViStatus viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32* val32);
SIMVISA_EXPORT ViStatus viIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32* val32);
SIMVISA_EXPORT ViStatus viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32);
SIMVISA_EXPORT ViStatus viOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32);
SIMVISA_EXPORT ViStatus viMoveIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt32* buf32);
SIMVISA_EXPORT ViStatus viMoveIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViUInt32* buf32);
SIMVISA_EXPORT ViStatus viMoveOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, const ViUInt32* buf32);
SIMVISA_EXPORT ViStatus viMoveOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, const ViUInt32* buf32);
SIMVISA_EXPORT ViStatus viIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64* val64);
SIMVISA_EXPORT ViStatus viIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64* val64);
SIMVISA_EXPORT ViStatus viOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64);
SIMVISA_EXPORT ViStatus viOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64);
SIMVISA_EXPORT ViStatus viMoveIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt64* buf64);
SIMVISA_EXPORT ViStatus viMoveIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViUInt64* buf64);
SIMVISA_EXPORT ViStatus viMoveOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, const ViUInt64* buf64);
SIMVISA_EXPORT ViStatus viMoveOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, const ViUInt64* buf64);
SIMVISA_EXPORT ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, const char* requestedKey, char accessKey[]);
SIMVISA_EXPORT ViStatus viUnlock(ViSession vi);
SIMVISA_EXPORT ViStatus viMapAddress(ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset, ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViAddr* address);
SIMVISA_EXPORT ViStatus viUnmapAddress(ViSession vi);
SIMVISA_EXPORT ViStatus viMapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest, ViUInt16 mode);
SIMVISA_EXPORT ViStatus viUnmapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest);
SIMVISA_EXPORT ViStatus viMemAlloc(ViSession vi, ViBusSize size, ViBusAddress* offset);
SIMVISA_EXPORT ViStatus viMemFree(ViSession vi, ViBusAddress offset);
SIMVISA_EXPORT ViStatus viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength);
SIMVISA_EXPORT ViStatus viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength, ViJobId* jobId);
SIMVISA_EXPORT ViStatus viReadAsync(ViSession vi, ViByte* buf, ViUInt32 count, ViJobId* jobId);
SIMVISA_EXPORT ViStatus viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 count, ViJobId* jobId);
SIMVISA_EXPORT ViStatus viReadToFile(ViSession vi, const char* filename, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viWriteFromFile(ViSession vi, const char* filename, ViUInt32 count, ViUInt32* retCount);
SIMVISA_EXPORT ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
SIMVISA_EXPORT ViStatus viTerminate(ViSession vi, ViUInt16 degree, ViJobId jobId);
SIMVISA_EXPORT ViStatus viUsbControlIn(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViByte* buf, ViUInt16* retCnt);
SIMVISA_EXPORT ViStatus viUsbControlOut(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViConstBuf buf);
SIMVISA_EXPORT ViStatus viVxiCommandQuery(ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViUInt32* response);
SIMVISA_EXPORT void viPeek8(ViSession vi, ViAddr address, ViUInt8* val8);
SIMVISA_EXPORT void viPeek16(ViSession vi, ViAddr address, ViUInt16* val16);
SIMVISA_EXPORT void viPeek32(ViSession vi, ViAddr address, ViUInt32* val32);
SIMVISA_EXPORT void viPeek64(ViSession vi, ViAddr address, ViUInt64* val64);
SIMVISA_EXPORT void viPoke8(ViSession vi, ViAddr address, ViUInt8 val8);
SIMVISA_EXPORT void viPoke16(ViSession vi, ViAddr address, ViUInt16 val16);
SIMVISA_EXPORT void viPoke32(ViSession vi, ViAddr address, ViUInt32 val32);
SIMVISA_EXPORT void viPoke64(ViSession vi, ViAddr address, ViUInt64 val64);

// Location functions: each fills a buffer of at least 256 bytes with a terminated path.
SIMVISA_EXPORT int32_t visaConfigIniPath(char* buffer);
SIMVISA_EXPORT int32_t visaFrameworkPath(char* buffer);
SIMVISA_EXPORT int32_t visaResourceIdPath(char* buffer);

#ifdef __cplusplus
}
#endif
