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

ViStatus Unsupported(ViObject object) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Unsupported(object); });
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

ViStatus viParseRsrc(ViSession session, const char* rsrcName, uint16_t* intfType,
                     uint16_t* intfNum) {
  return Guarded([&](simvisa::VisaCore& core) {
    return core.ParseRsrcEx(session, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
  });
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, char desc[]) {
  return Guarded([&](simvisa::VisaCore& core) { return core.StatusDesc(vi, status, desc); });
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Write(vi, buf, count, retCount); });
}

ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Read(vi, buf, count, retCount); });
}

// No formatted I/O buffer stands between: the buffered calls transfer directly.
ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount) {
  return viWrite(vi, buf, count, retCount);
}

ViStatus viBufRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return viRead(vi, buf, count, retCount);
}

ViStatus viClear(ViSession vi) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Clear(vi); });
}

ViStatus viReadSTB(ViSession vi, ViUInt16* status) {
  return Guarded([&](simvisa::VisaCore& core) { return core.ReadStb(vi, status); });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Flush(vi, mask); });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, const char* requestedKey, char accessKey[]) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Lock(vi, lockType, timeout, requestedKey, accessKey); });
}

ViStatus viUnlock(ViSession vi) {
  return Guarded([&](simvisa::VisaCore& core) { return core.Unlock(vi); });
}

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter) {
  return Guarded(
      [&](simvisa::VisaCore& core) { return core.EnableEvent(vi, eventType, mechanism); });
}

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  return Guarded(
      [&](simvisa::VisaCore& core) { return core.DisableEvent(vi, eventType, mechanism); });
}

ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  return Guarded(
      [&](simvisa::VisaCore& core) { return core.DiscardEvents(vi, eventType, mechanism); });
}

ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32,
                       ViEventType* outEventType, ViEvent* outContext) {
  return Guarded([&](simvisa::VisaCore& core) {
    return core.WaitOnEvent(vi, inEventType, outEventType, outContext);
  });
}

// No event type is produced, so no handler can be installed or found.
ViStatus viInstallHandler(ViSession vi, ViEventType, ViHndlr, ViAddr) {
  return Guarded([&](simvisa::VisaCore& core) {
    return core.Exists(vi) ? simvisa::kErrorInvEvent : simvisa::kErrorInvObject;
  });
}

ViStatus viUninstallHandler(ViSession vi, ViEventType, ViHndlr, ViAddr) {
  return viInstallHandler(vi, 0, nullptr, nullptr);
}

// clang-format off
ViStatus viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) { return Unsupported(vi); }
ViStatus viAssertTrigger(ViSession vi, ViUInt16) { return Unsupported(vi); }
ViStatus viAssertUtilSignal(ViSession vi, ViUInt16) { return Unsupported(vi); }
ViStatus viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViUInt32*) { return Unsupported(vi); }
ViStatus viGpibControlATN(ViSession vi, ViUInt16) { return Unsupported(vi); }
ViStatus viGpibControlREN(ViSession vi, ViUInt16) { return Unsupported(vi); }
ViStatus viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) { return Unsupported(vi); }
ViStatus viGpibSendIFC(ViSession vi) { return Unsupported(vi); }
ViStatus viIn8(ViSession vi, ViUInt16, ViBusAddress, ViUInt8*) { return Unsupported(vi); }
ViStatus viIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt8*) { return Unsupported(vi); }
ViStatus viOut8(ViSession vi, ViUInt16, ViBusAddress, ViUInt8) { return Unsupported(vi); }
ViStatus viOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt8) { return Unsupported(vi); }
ViStatus viMoveIn8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViUInt8*) { return Unsupported(vi); }
ViStatus viMoveIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViUInt8*) { return Unsupported(vi); }
ViStatus viMoveOut8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, const ViUInt8*) { return Unsupported(vi); }
ViStatus viMoveOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, const ViUInt8*) { return Unsupported(vi); }
ViStatus viIn16(ViSession vi, ViUInt16, ViBusAddress, ViUInt16*) { return Unsupported(vi); }
ViStatus viIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt16*) { return Unsupported(vi); }
ViStatus viOut16(ViSession vi, ViUInt16, ViBusAddress, ViUInt16) { return Unsupported(vi); }
ViStatus viOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt16) { return Unsupported(vi); }
ViStatus viMoveIn16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViUInt16*) { return Unsupported(vi); }
ViStatus viMoveIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViUInt16*) { return Unsupported(vi); }
ViStatus viMoveOut16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, const ViUInt16*) { return Unsupported(vi); }
ViStatus viMoveOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, const ViUInt16*) { return Unsupported(vi); }
ViStatus viIn32(ViSession vi, ViUInt16, ViBusAddress, ViUInt32*) { return Unsupported(vi); }
ViStatus viIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt32*) { return Unsupported(vi); }
ViStatus viOut32(ViSession vi, ViUInt16, ViBusAddress, ViUInt32) { return Unsupported(vi); }
ViStatus viOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt32) { return Unsupported(vi); }
ViStatus viMoveIn32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViUInt32*) { return Unsupported(vi); }
ViStatus viMoveIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViUInt32*) { return Unsupported(vi); }
ViStatus viMoveOut32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, const ViUInt32*) { return Unsupported(vi); }
ViStatus viMoveOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, const ViUInt32*) { return Unsupported(vi); }
ViStatus viIn64(ViSession vi, ViUInt16, ViBusAddress, ViUInt64*) { return Unsupported(vi); }
ViStatus viIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt64*) { return Unsupported(vi); }
ViStatus viOut64(ViSession vi, ViUInt16, ViBusAddress, ViUInt64) { return Unsupported(vi); }
ViStatus viOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt64) { return Unsupported(vi); }
ViStatus viMoveIn64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViUInt64*) { return Unsupported(vi); }
ViStatus viMoveIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViUInt64*) { return Unsupported(vi); }
ViStatus viMoveOut64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, const ViUInt64*) { return Unsupported(vi); }
ViStatus viMoveOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, const ViUInt64*) { return Unsupported(vi); }
ViStatus viMapAddress(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViBoolean, ViAddr, ViAddr*) { return Unsupported(vi); }
ViStatus viUnmapAddress(ViSession vi) { return Unsupported(vi); }
ViStatus viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) { return Unsupported(vi); }
ViStatus viUnmapTrigger(ViSession vi, ViInt16, ViInt16) { return Unsupported(vi); }
ViStatus viMemAlloc(ViSession vi, ViBusSize, ViBusAddress*) { return Unsupported(vi); }
ViStatus viMemFree(ViSession vi, ViBusAddress) { return Unsupported(vi); }
ViStatus viMove(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress, ViUInt16, ViBusSize) { return Unsupported(vi); }
ViStatus viMoveAsync(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress, ViUInt16, ViBusSize, ViJobId*) { return Unsupported(vi); }
ViStatus viReadAsync(ViSession vi, ViByte*, ViUInt32, ViJobId*) { return Unsupported(vi); }
ViStatus viWriteAsync(ViSession vi, ViConstBuf, ViUInt32, ViJobId*) { return Unsupported(vi); }
ViStatus viReadToFile(ViSession vi, const char*, ViUInt32, ViUInt32*) { return Unsupported(vi); }
ViStatus viWriteFromFile(ViSession vi, const char*, ViUInt32, ViUInt32*) { return Unsupported(vi); }
ViStatus viSetBuf(ViSession vi, ViUInt16, ViUInt32) { return Unsupported(vi); }
ViStatus viTerminate(ViSession vi, ViUInt16, ViJobId) { return Unsupported(vi); }
ViStatus viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViByte*, ViUInt16*) { return Unsupported(vi); }
ViStatus viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViConstBuf) { return Unsupported(vi); }
ViStatus viVxiCommandQuery(ViSession vi, ViUInt16, ViUInt32, ViUInt32*) { return Unsupported(vi); }
// clang-format on

void viPeek8(ViSession, ViAddr, ViUInt8* val8) { if (val8) *val8 = 0; }
void viPeek16(ViSession, ViAddr, ViUInt16* val16) { if (val16) *val16 = 0; }
void viPeek32(ViSession, ViAddr, ViUInt32* val32) { if (val32) *val32 = 0; }
void viPeek64(ViSession, ViAddr, ViUInt64* val64) { if (val64) *val64 = 0; }
void viPoke8(ViSession, ViAddr, ViUInt8) {}
void viPoke16(ViSession, ViAddr, ViUInt16) {}
void viPoke32(ViSession, ViAddr, ViUInt32) {}
void viPoke64(ViSession, ViAddr, ViUInt64) {}

}  // extern "C"
