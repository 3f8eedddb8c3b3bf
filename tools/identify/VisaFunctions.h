// VisaFunctions: the VISA functions zu-identify calls, looked up in the VISA library the
// plug-in is linked with: the plug-in is loaded (not started) and the standard functions are
// found among its dependencies, so they are those of the very libvisa.so the plug-in uses.
//
// Declares the standard C signatures and the few types, attributes and codes the tool uses.
// Thread-safety: after Load, the functions may be called from any thread (the VISA library's
// own promise); Load and the destructor from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace identify {

using ViStatus = int32_t;
using ViObject = uint32_t;
using ViSession = ViObject;
using ViFindList = ViObject;
using ViAttr = uint32_t;
using ViAttrState = uintptr_t;

namespace visa {
constexpr ViStatus kSuccess = 0;
constexpr ViStatus kErrorRsrcNotFound = static_cast<ViStatus>(0xBFFF0011u);
constexpr ViStatus kErrorTimeout = static_cast<ViStatus>(0xBFFF0015u);
constexpr ViStatus kErrorRsrcBusy = static_cast<ViStatus>(0xBFFF0072u);
constexpr ViStatus kErrorConnLost = static_cast<ViStatus>(0xBFFF00A6u);
constexpr ViStatus kSuccessTermChar = 0x3FFF0005;
constexpr ViStatus kSuccessMaxCount = 0x3FFF0006;

constexpr ViAttr kAttrTermChar = 0x3FFF0018u;    // ViUInt8
constexpr ViAttr kAttrTmoValue = 0x3FFF001Au;    // ViUInt32, milliseconds
constexpr ViAttr kAttrTermCharEn = 0x3FFF0038u;  // ViBoolean
constexpr uint16_t kTrue = 1;
constexpr size_t kBufferLength = 256;  // names and status texts, terminator included
}  // namespace visa

class VisaFunctions {
 public:
  // Loads the plug-in at `pluginPath`. Throws std::runtime_error naming the plug-in and the
  // reason when it cannot be loaded or a function is missing.
  static std::unique_ptr<VisaFunctions> Load(const std::string& pluginPath);
  ~VisaFunctions();  // unloads the plug-in
  VisaFunctions(const VisaFunctions&) = delete;
  VisaFunctions& operator=(const VisaFunctions&) = delete;

  ViStatus (*viOpenDefaultRM)(ViSession* rm) = nullptr;
  ViStatus (*viFindRsrc)(ViSession rm, const char* expression, ViFindList* list, uint32_t* count,
                         char* name) = nullptr;
  ViStatus (*viFindNext)(ViFindList list, char* name) = nullptr;
  ViStatus (*viOpen)(ViSession rm, const char* name, uint32_t accessMode, uint32_t openTimeout,
                     ViSession* vi) = nullptr;
  ViStatus (*viClose)(ViObject object) = nullptr;
  ViStatus (*viSetAttribute)(ViObject object, ViAttr attribute, ViAttrState value) = nullptr;
  ViStatus (*viWrite)(ViSession vi, const unsigned char* buffer, uint32_t count,
                      uint32_t* written) = nullptr;
  ViStatus (*viRead)(ViSession vi, unsigned char* buffer, uint32_t count, uint32_t* read) = nullptr;

  // "VI_ERROR_TMO" and the like from the library's viStatusDesc when it has one, else the
  // number in hexadecimal.
  std::string StatusName(ViStatus status) const;

 private:
  VisaFunctions() = default;

  void* library_ = nullptr;
  ViStatus (*viStatusDesc_)(ViObject object, ViStatus status, char* text) = nullptr;
};

// A session or find list, closed when the guard goes.
class VisaObject {
 public:
  explicit VisaObject(const VisaFunctions& visa) : visa_(visa) {}
  ~VisaObject() {
    if (id_ != 0) visa_.viClose(id_);
  }
  VisaObject(const VisaObject&) = delete;
  VisaObject& operator=(const VisaObject&) = delete;
  ViObject* Put() { return &id_; }
  ViObject get() const { return id_; }

 private:
  const VisaFunctions& visa_;
  ViObject id_ = 0;
};

}  // namespace identify
