// The VISA library that the plug-in is linked with, for the commands that talk to an
// instrument rather than to the expert. It is reached through the plug-in: the plug-in is
// loaded (not started: no expert is created) and the standard functions are looked up among
// its dependencies, so they come from the very libvisa.so the plug-in uses.
//
// Declares the standard C signatures and the few types, attributes and codes the host uses.
// One VisaLibrary per process run, used from the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace visasys {

using ViStatus = int32_t;
using ViObject = uint32_t;
using ViSession = ViObject;
using ViAttr = uint32_t;
using ViAttrState = uintptr_t;

namespace visa {
constexpr ViStatus kSuccess = 0;
constexpr ViStatus kSuccessTermChar = 0x3FFF0005;
constexpr ViStatus kSuccessMaxCount = 0x3FFF0006;
constexpr ViStatus kErrorRsrcNotFound = static_cast<ViStatus>(0xBFFF0011u);
constexpr ViStatus kErrorInvRsrcName = static_cast<ViStatus>(0xBFFF0012u);
constexpr ViStatus kErrorTimeout = static_cast<ViStatus>(0xBFFF0015u);

constexpr ViAttr kAttrRsrcName = 0xBFFF0002u;    // string
constexpr ViAttr kAttrTermChar = 0x3FFF0018u;    // ViUInt8
constexpr ViAttr kAttrTmoValue = 0x3FFF001Au;    // ViUInt32, milliseconds
constexpr ViAttr kAttrTermCharEn = 0x3FFF0038u;  // ViBoolean
constexpr uint16_t kTrue = 1, kFalse = 0;
constexpr size_t kBufferLength = 256;  // names and status texts, terminator included
}  // namespace visa

class VisaLibrary {
 public:
  // Loads the plug-in at `pluginPath` and finds the VISA functions among its dependencies.
  // Throws HostError (kExitPlugin) when it cannot be loaded or a function is missing.
  static std::unique_ptr<VisaLibrary> Load(const std::string& pluginPath);
  ~VisaLibrary();  // unloads the plug-in
  VisaLibrary(const VisaLibrary&) = delete;
  VisaLibrary& operator=(const VisaLibrary&) = delete;

  // The standard functions.
  ViStatus (*viOpenDefaultRM)(ViSession* rm) = nullptr;
  ViStatus (*viOpen)(ViSession rm, const char* name, uint32_t accessMode, uint32_t openTimeout,
                     ViSession* vi) = nullptr;
  ViStatus (*viClose)(ViObject object) = nullptr;
  ViStatus (*viGetAttribute)(ViObject object, ViAttr attribute, void* value) = nullptr;
  ViStatus (*viSetAttribute)(ViObject object, ViAttr attribute, ViAttrState value) = nullptr;
  ViStatus (*viWrite)(ViSession vi, const unsigned char* buffer, uint32_t count,
                      uint32_t* written) = nullptr;
  ViStatus (*viRead)(ViSession vi, unsigned char* buffer, uint32_t count,
                     uint32_t* read) = nullptr;

  struct StatusDescription {
    std::string name;     // "VI_ERROR_TMO", or the number ("0xBFFF0015") when nobody knows it
    std::string meaning;  // "" when nobody knows it
  };
  // The library's own description (viStatusDesc, where it has the function and knows the
  // code; its "NAME: text" form is split), else the host's.
  StatusDescription Describe(ViObject object, ViStatus status) const;

 private:
  VisaLibrary() = default;

  void* library_ = nullptr;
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
  ViSession* Put() { return &id_; }
  ViSession get() const { return id_; }

 private:
  const VisaLibrary& visa_;
  ViSession id_ = 0;
};

}  // namespace visasys
