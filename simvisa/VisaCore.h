// The library's state behind the C entry points: resource-manager and resource sessions,
// find lists, and the current system description and VISA configuration, each re-read when
// its file changes (checked at every call that needs it). Each public operation implements
// the VISA function of the same name; its contract is the standard's.
//
// Thread-safety: safe for concurrent use. One mutex guards the tables and the loaded files;
// it is never held while a TCP connection is made or a tty is opened. Each session has a
// mutex of its own for its values and its device. Failure behaviour: VISA status codes; no
// exception leaves an operation except std::bad_alloc, which the entry points turn into
// VI_ERROR_ALLOC.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "simvisa/AliasTable.h"
#include "simvisa/FileStamp.h"
#include "simvisa/ResourceName.h"
#include "simvisa/SessionLocks.h"
#include "simvisa/SimVisaExports.h"
#include "simvisa/SystemDescription.h"
#include "simvisa/VisaConfigFile.h"

namespace simvisa {

struct Session;

class VisaCore {
 public:
  // The one instance of the process; it lives until the library is unloaded.
  static VisaCore& Instance();

  VisaCore();
  ~VisaCore();
  VisaCore(const VisaCore&) = delete;
  VisaCore& operator=(const VisaCore&) = delete;

  ViStatus OpenDefaultRM(ViSession* session);
  ViStatus FindRsrc(ViSession rm, const char* expr, ViFindList* findList, uint32_t* retCount,
                    char* desc);
  ViStatus FindNext(ViFindList findList, char* desc);
  ViStatus ParseRsrcEx(ViSession rm, const char* rsrcName, uint16_t* intfType, uint16_t* intfNum,
                       char* rsrcClass, char* expandedName, char* aliasIfExists);
  ViStatus Open(ViSession rm, const char* rsrcName, ViAccessMode accessMode, uint32_t openTimeout,
                ViSession* vi);
  ViStatus Close(ViObject object);
  ViStatus GetAttribute(ViObject object, ViAttr attribute, void* value);
  ViStatus SetAttribute(ViObject object, ViAttr attribute, ViAttrState value);

  // Message I/O on a resource session; VI_ERROR_NSUP_OPER where the session has none.
  // Transfers run under the session's I/O lock only, so one session's slow peer holds up
  // neither other sessions nor attribute calls.
  ViStatus Write(ViSession vi, const uint8_t* buffer, uint32_t count, uint32_t* retCount);
  ViStatus Read(ViSession vi, uint8_t* buffer, uint32_t count, uint32_t* retCount);
  ViStatus Clear(ViSession vi);
  ViStatus ReadStb(ViSession vi, uint16_t* status);
  ViStatus Flush(ViSession vi, uint16_t mask);

  // viLock and viUnlock (SessionLocks.h has the rules). The device's own lock, where the
  // transport has one, is taken after the library's for a session's first level and let go
  // with its last; a device that refuses undoes the library's lock.
  ViStatus Lock(ViSession vi, ViAccessMode lockType, uint32_t timeout, const char* requestedKey,
                char* accessKey);
  ViStatus Unlock(ViSession vi);

  // Events: a session of this library produces none, so enabling one is refused
  // (VI_ERROR_INV_EVENT), and disabling or discarding all of them finds nothing to do
  // (VI_SUCCESS_EVENT_DIS, VI_SUCCESS_QUEUE_EMPTY).
  ViStatus EnableEvent(ViSession vi, uint32_t eventType, uint16_t mechanism);
  ViStatus DisableEvent(ViSession vi, uint32_t eventType, uint16_t mechanism);
  ViStatus DiscardEvents(ViSession vi, uint32_t eventType, uint16_t mechanism);
  ViStatus WaitOnEvent(ViSession vi, uint32_t eventType, uint32_t* outType, ViObject* outEvent);

  // The description of status in desc (256 bytes); VI_WARN_UNKNOWN_STATUS for a code the
  // library does not know.
  ViStatus StatusDesc(ViObject object, ViStatus status, char* desc);

  // VI_ERROR_NSUP_OPER for a session or find list, VI_ERROR_INV_OBJECT otherwise: the
  // answer of every operation this library does not implement.
  ViStatus Unsupported(ViObject object);
  // True when object is an open session or find list.
  bool Exists(ViObject object);

 private:
  struct FindList {
    ViSession rm = 0;
    std::vector<std::string> names;
    size_t next = 0;
  };
  struct OpenPlan;

  // Each REQUIRES mutex_ held.
  ViStatus RefreshLocked();
  bool IsResourceManagerLocked(ViSession rm) const;
  ViStatus ResolveLocked(const std::string& text, ResourceName* name, std::string* alias) const;
  std::string AliasOfLocked(const ResourceName& name) const;
  bool InterfaceExistsLocked(const ResourceName& name) const;
  std::vector<std::string> ListedResourcesLocked() const;
  ViObject NewIdLocked();
  ViStatus PlanOpenWithLock(const ResourceName& name, ViAccessMode mode, OpenPlan* plan) const;
  // viOpen in two steps: what to open, decided under mutex_ (taken here), and the device
  // work, done without it.
  ViStatus PlanOpen(ViSession rm, const char* rsrcName, ViAccessMode mode, ViSession* vi, OpenPlan* plan);
  static ViStatus OpenBackend(const OpenPlan& plan, uint32_t openTimeout, Session* session);
  // The last step of viOpen: the lock its access mode asks for; the session goes without it.
  ViStatus OpenWithLock(ViObject id, ViAccessMode accessMode, uint32_t openTimeout, ViSession* vi);
  // The resource session vi, or null (with *status set) when vi is none.
  std::shared_ptr<Session> ResourceSession(ViSession vi, ViStatus* status);
  // The same for I/O: null with VI_ERROR_RSRC_LOCKED when another session's lock keeps vi out.
  std::shared_ptr<Session> IoSession(ViSession vi, ViStatus* status);

  SessionLocks locks_;  // its own mutex; taken after mutex_ where both are
  std::mutex mutex_;
  std::map<ViObject, std::shared_ptr<Session>> sessions_;  // resource managers and resources
  std::map<ViObject, FindList> findLists_;
  ViObject nextId_ = 1;

  std::string systemPath_;
  FileStamp systemStamp_;
  SystemDescription system_;
  ViStatus systemStatus_ = 0;  // VI_ERROR_INV_SETUP while the description cannot be read

  std::string configPath_;
  FileStamp configStamp_;
  VisaConfiguration config_;
  AliasTable aliases_;                         // config_.aliases, indexed
  std::vector<ResourceName> configuredNames_;  // config_.networkResources, parsed
  // InterfaceKey of every interface of configuredNames_.
  std::unordered_set<uint32_t> configuredInterfaces_;
};

}  // namespace simvisa
