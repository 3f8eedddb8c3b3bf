// VisaLibrary: the VISA library that the plug-in is linked with, for the programs that talk
// to an instrument rather than to the expert (visasys's instrument commands, zu-identify).
// It is reached through the plug-in (kit/PluginLibrary.h), so the functions are those of the
// very libvisa.so the plug-in uses.
//
// Declares the standard C signatures and the few types, attributes and codes the programs
// use. Thread-safety: after construction the functions may be called from any thread (the
// VISA library's own promise); construction and destruction from one thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "kit/PluginLibrary.h"

namespace kit {

using ViStatus = int32_t;
using ViObject = uint32_t;
using ViSession = ViObject;
using ViFindList = ViObject;
using ViAttr = uint32_t;
using ViAttrState = uintptr_t;

namespace visa {
constexpr ViStatus kSuccess = 0;
constexpr ViStatus kSuccessTermChar = 0x3FFF0005;
constexpr ViStatus kSuccessMaxCount = 0x3FFF0006;
constexpr ViStatus kErrorRsrcNotFound = static_cast<ViStatus>(0xBFFF0011u);
constexpr ViStatus kErrorInvRsrcName = static_cast<ViStatus>(0xBFFF0012u);
constexpr ViStatus kErrorTimeout = static_cast<ViStatus>(0xBFFF0015u);
constexpr ViStatus kErrorRsrcBusy = static_cast<ViStatus>(0xBFFF0072u);
constexpr ViStatus kErrorConnLost = static_cast<ViStatus>(0xBFFF00A6u);

constexpr ViAttr kAttrRsrcName = 0xBFFF0002u;    // string
constexpr ViAttr kAttrTermChar = 0x3FFF0018u;    // ViUInt8
constexpr ViAttr kAttrTmoValue = 0x3FFF001Au;    // ViUInt32, milliseconds
constexpr ViAttr kAttrTermCharEn = 0x3FFF0038u;  // ViBoolean
constexpr uint16_t kTrue = 1, kFalse = 0;
constexpr size_t kBufferLength = 256;  // names and status texts, terminator included
}  // namespace visa

// What a location function of the VISA library (visaConfigIniPath, visaResourceIdPath)
// reached through `plugin` names; empty when the library has no such function or it fails.
std::string VisaLocationPath(const PluginLibrary& plugin, const char* function);

class VisaLibrary {
 public:
  // Loads the plug-in at `pluginPath` and looks the functions up. Throws PluginLoadError when
  // it cannot be loaded or one of `required` (checked in that order) is missing; any other
  // function it lacks stays null.
  VisaLibrary(const std::string& pluginPath, std::initializer_list<const char*> required);
  VisaLibrary(const VisaLibrary&) = delete;
  VisaLibrary& operator=(const VisaLibrary&) = delete;

  ViStatus (*viOpenDefaultRM)(ViSession* rm) = nullptr;
  ViStatus (*viFindRsrc)(ViSession rm, const char* expression, ViFindList* list, uint32_t* count,
                         char* name) = nullptr;
  ViStatus (*viFindNext)(ViFindList list, char* name) = nullptr;
  ViStatus (*viOpen)(ViSession rm, const char* name, uint32_t accessMode, uint32_t openTimeout,
                     ViSession* vi) = nullptr;
  ViStatus (*viClose)(ViObject object) = nullptr;
  ViStatus (*viGetAttribute)(ViObject object, ViAttr attribute, void* value) = nullptr;
  ViStatus (*viSetAttribute)(ViObject object, ViAttr attribute, ViAttrState value) = nullptr;
  ViStatus (*viWrite)(ViSession vi, const unsigned char* buffer, uint32_t count,
                      uint32_t* written) = nullptr;
  ViStatus (*viRead)(ViSession vi, unsigned char* buffer, uint32_t count, uint32_t* read) = nullptr;

  struct StatusDescription {
    std::string name;     // "VI_ERROR_TMO", or the number ("0xBFFF0015") when nobody knows it
    std::string meaning;  // "" when nobody knows it
  };
  // The library's own description (viStatusDesc, where it has the function and knows the
  // code; its "NAME: text" form is split), else the kit's.
  StatusDescription Describe(ViObject object, ViStatus status) const;
  // Just the name: "VI_ERROR_TMO" from the library's viStatusDesc when it has one, else the
  // number in hexadecimal ("0xBFFF0015").
  std::string StatusName(ViStatus status) const;
  // The VISA configuration file this library names (visaConfigIniPath), or empty.
  std::string ConfigFilePath() const { return VisaLocationPath(plugin_, "visaConfigIniPath"); }

 private:
  PluginLibrary plugin_;
  ViStatus (*viStatusDesc_)(ViObject object, ViStatus status, char* text) = nullptr;
};

// A session or find list of the library, closed when the guard goes.
class VisaSession {
 public:
  explicit VisaSession(const VisaLibrary& visa) : visa_(visa) {}
  ~VisaSession() {
    if (id_ != 0) visa_.viClose(id_);
  }
  VisaSession(const VisaSession&) = delete;
  VisaSession& operator=(const VisaSession&) = delete;
  ViObject* Put() { return &id_; }
  ViObject get() const { return id_; }

 private:
  const VisaLibrary& visa_;
  ViObject id_ = 0;
};

// The code in hexadecimal, as VISA prints it: "0xBFFF0015".
std::string VisaStatusNumber(ViStatus status);

}  // namespace kit
