#include "host/client/VisaLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

#include "host/client/Errors.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

struct StatusInfo {
  uint32_t code;
  const char* name;
  const char* meaning;
};

// The codes an open, a write or a read may give, by the standard's names.
constexpr StatusInfo kStatuses[] = {
    {0x00000000u, "VI_SUCCESS", "the operation completed"},
    {0x3FFF0005u, "VI_SUCCESS_TERM_CHAR", "the read ended at the termination character"},
    {0x3FFF0006u, "VI_SUCCESS_MAX_CNT", "the read filled the buffer"},
    {0xBFFF0000u, "VI_ERROR_SYSTEM_ERROR", "unknown system error"},
    {0xBFFF000Eu, "VI_ERROR_INV_OBJECT", "the session is not valid"},
    {0xBFFF0011u, "VI_ERROR_RSRC_NFOUND", "no such resource, or it is not present"},
    {0xBFFF0012u, "VI_ERROR_INV_RSRC_NAME", "not a valid resource name or alias"},
    {0xBFFF0013u, "VI_ERROR_INV_ACC_MODE", "the access mode is not valid"},
    {0xBFFF0015u, "VI_ERROR_TMO", "no answer within the time-out"},
    {0xBFFF001Du, "VI_ERROR_NSUP_ATTR", "the resource does not have this attribute"},
    {0xBFFF001Eu, "VI_ERROR_NSUP_ATTR_STATE", "the resource does not take this value"},
    {0xBFFF003Au, "VI_ERROR_INV_SETUP", "the VISA library's set-up cannot be read"},
    {0xBFFF003Cu, "VI_ERROR_ALLOC", "out of memory"},
    {0xBFFF003Eu, "VI_ERROR_IO", "input/output error on the connection"},
    {0xBFFF0067u, "VI_ERROR_NSUP_OPER", "the resource does not support this operation"},
    {0xBFFF0072u, "VI_ERROR_RSRC_BUSY", "the resource is busy"},
    {0xBFFF00A5u, "VI_ERROR_INTF_NUM_NCONFIG", "the interface is not configured"},
    {0xBFFF00A6u, "VI_ERROR_CONN_LOST", "the connection was lost"},
};

const StatusInfo* FindStatus(ViStatus status) {
  for (const StatusInfo& info : kStatuses) {
    if (info.code == static_cast<uint32_t>(status)) return &info;
  }
  return nullptr;
}

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

std::unique_ptr<VisaLibrary> VisaLibrary::Load(const std::string& pluginPath) {
  std::unique_ptr<VisaLibrary> visa(new VisaLibrary());
  dlerror();
  visa->library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (visa->library_ == nullptr) {
    throw HostError(kExitPlugin, "cannot load the plug-in " + pluginPath, LastDlError());
  }
  auto find = [&](auto& function, const char* name) {
    dlerror();
    void* symbol = dlsym(visa->library_, name);
    if (symbol == nullptr) {
      throw HostError(kExitPlugin, "the VISA library of the plug-in " + pluginPath + " has no " + name,
                      LastDlError());
    }
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  find(visa->viOpenDefaultRM, "viOpenDefaultRM");
  find(visa->viOpen, "viOpen");
  find(visa->viClose, "viClose");
  find(visa->viGetAttribute, "viGetAttribute");
  find(visa->viSetAttribute, "viSetAttribute");
  find(visa->viWrite, "viWrite");
  find(visa->viRead, "viRead");
  // Optional: without it the host's own texts serve.
  visa->viStatusDesc_ =
      reinterpret_cast<decltype(viStatusDesc_)>(dlsym(visa->library_, "viStatusDesc"));
  return visa;
}

VisaLibrary::~VisaLibrary() {
  if (library_ != nullptr) dlclose(library_);
}

VisaLibrary::StatusDescription VisaLibrary::Describe(ViObject object, ViStatus status) const {
  StatusDescription description;
  if (const StatusInfo* info = FindStatus(status)) {
    description.name = info->name;
    description.meaning = info->meaning;
  }
  char text[visa::kBufferLength] = {};
  // A warning (VI_WARN_UNKNOWN_STATUS) or an error: the library does not know the code.
  if (viStatusDesc_ != nullptr && viStatusDesc_(object, status, text) == visa::kSuccess) {
    text[sizeof text - 1] = '\0';
    std::string libraryText = text;
    const size_t colon = libraryText.find(": ");
    if (colon != std::string::npos && libraryText.compare(0, 3, "VI_") == 0 &&
        libraryText.find(' ') > colon) {
      if (description.name.empty()) description.name = libraryText.substr(0, colon);
      libraryText.erase(0, colon + 2);
    }
    while (!libraryText.empty() && (libraryText.back() == '.' || libraryText.back() == ' ')) {
      libraryText.pop_back();  // the host adds its own punctuation
    }
    if (!libraryText.empty()) description.meaning = libraryText;
  }
  if (description.name.empty()) description.name = HexCode(status);
  return description;
}

}  // namespace visasys
