// DriverCalls: the table of outside calls the driver makes, the VISA library's functions and
// the host-name lookups.
//
// The driver reaches the VISA library and the resolver only through this table, so that
// tests can make one attribute read fail or answer a host-name lookup without a name server.
// Production code never changes the table. Tables are written with named slots
// (`.viOpen = ...`); one that overrides some calls starts as a copy of the one it wraps.
//
// Thread-safety: reading the table is safe from any thread. ScopedDriverCalls installs an
// override with an atomic pointer swap; install it while no driver call is in progress.
#pragma once

#include <netdb.h>
#include <signal.h>
#include <time.h>

#include <cstdint>

#include "foundation/visa/VisaLibrary.h"

namespace zu::driver {

struct DriverCalls {
  ViStatus (*viOpenDefaultRM)(ViSession* session);
  ViStatus (*viFindRsrc)(ViSession session, const char* expr, ViFindList* findList,
                         uint32_t* retCount, char desc[]);
  ViStatus (*viFindNext)(ViFindList findList, char desc[]);
  ViStatus (*viParseRsrcEx)(ViSession session, const char* rsrcName, uint16_t* intfType,
                            uint16_t* intfNum, char rsrcClass[], char expandedName[],
                            char aliasIfExists[]);
  ViStatus (*viOpen)(ViSession session, const char* rsrcName, ViAccessMode accessMode,
                     uint32_t openTimeout, ViSession* vi);
  ViStatus (*viClose)(ViObject vi);
  ViStatus (*viGetAttribute)(ViObject vi, ViAttr attribute, void* attrValue);
  ViStatus (*viSetAttribute)(ViObject vi, ViAttr attribute, ViAttrState attrValue);
  // Host-name lookups that the C library runs on threads of its own (getaddrinfo_a and its
  // companions, with glibc's contracts), so that no thread of the plug-in ever waits on a
  // resolver beyond its own bound (HostAddressLookups.h).
  int (*getaddrinfo_a)(int mode, gaicb* list[], int count, sigevent* notification);
  int (*gai_suspend)(const gaicb* const list[], int count, const timespec* timeout);
  int (*gai_error)(gaicb* request);
  int (*gai_cancel)(gaicb* request);
};

// The real calls.
const DriverCalls& RealDriverCalls();

// The table in use: RealDriverCalls() unless a test installed another.
const DriverCalls& Calls();

// Installs `calls` for the lifetime of the object and restores the previous table after.
// `calls` must outlive the object. Scopes nest (last in, first out).
class ScopedDriverCalls {
 public:
  explicit ScopedDriverCalls(const DriverCalls& calls);
  ~ScopedDriverCalls();
  ScopedDriverCalls(const ScopedDriverCalls&) = delete;
  ScopedDriverCalls& operator=(const ScopedDriverCalls&) = delete;

 private:
  const DriverCalls* previous_;
};

}  // namespace zu::driver
