/*
 * Finds the VISA functions by name through the loaded plug-in and turns status codes into text.
 * The constructor insists on the required names first, then fills the function pointers, so a
 * caller must test for null any function it did not require. Describe merges the library's text
 * with the built-in table, while StatusName asks the library alone; both fall back on the
 * hexadecimal number for the name.
 */
#include "kit/VisaLibrary.h"

#include <cstdio>
#include <cstring>

namespace kit {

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

// Compares as unsigned because error codes have the top bit set and are negative as ViStatus:
// 0xBFFF0015 arrives as -1073807339. A code outside the table gives nullptr.
const StatusInfo* FindStatus(ViStatus status) {
  for (const StatusInfo& info : kStatuses) {
    if (info.code == static_cast<uint32_t>(status)) return &info;
  }
  return nullptr;
}

// The type is deduced from the pointer being filled, so the cast follows its declaration. Nothing
// checks that against the library: the declared signature must match the real one.
template <typename Function>
void Look(const PluginLibrary& plugin, Function& function, const char* name) {
  function = reinterpret_cast<Function>(plugin.Find(name));
}

}  // namespace

std::string VisaStatusNumber(ViStatus status) {
  // Ten characters and the terminator are needed: "0x" and eight digits, zero-padded.
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(status)));
  return number;
}

std::string VisaLocationPath(const PluginLibrary& plugin, const char* function) {
  void* symbol = plugin.Find(function);
  if (symbol == nullptr) return {};
  // The library's contract: a buffer of 256 characters, a negative result on failure.
  char buffer[visa::kBufferLength] = {};
  auto locate = reinterpret_cast<int32_t (*)(char*)>(symbol);
  if (locate(buffer) < 0) return {};
  // Ends the text even if the library filled the whole buffer.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

VisaLibrary::VisaLibrary(const std::string& pluginPath, std::initializer_list<const char*> required)
    : plugin_(pluginPath) {
  // A throw here destroys plugin_, which is already constructed, and so unloads the plug-in.
  for (const char* name : required) plugin_.Require(name);
  Look(plugin_, viOpenDefaultRM, "viOpenDefaultRM");
  Look(plugin_, viFindRsrc, "viFindRsrc");
  Look(plugin_, viFindNext, "viFindNext");
  Look(plugin_, viOpen, "viOpen");
  Look(plugin_, viClose, "viClose");
  Look(plugin_, viGetAttribute, "viGetAttribute");
  Look(plugin_, viSetAttribute, "viSetAttribute");
  Look(plugin_, viWrite, "viWrite");
  Look(plugin_, viRead, "viRead");
  // Optional: without it the kit's own texts serve.
  Look(plugin_, viStatusDesc_, "viStatusDesc");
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
    // Splits only when the first space comes after the colon, so that the part before it is a
    // single word. "VI_ERROR_TMO: Timeout expired." has its colon at 12 and first space at 13: 14
    // characters are erased and "Timeout expired." remains. "VI_ERROR_TMO seen: retry" has a space
    // at 12, before the colon, and stays whole.
    const size_t colon = libraryText.find(": ");
    if (colon != std::string::npos && libraryText.compare(0, 3, "VI_") == 0 &&
        libraryText.find(' ') > colon) {
      // A name from the built-in table takes precedence over the library's.
      if (description.name.empty()) description.name = libraryText.substr(0, colon);
      libraryText.erase(0, colon + 2);
    }
    while (!libraryText.empty() && (libraryText.back() == '.' || libraryText.back() == ' ')) {
      libraryText.pop_back();  // the programs add their own punctuation
    }
    // Text that trimming left empty does not displace the table's meaning.
    if (!libraryText.empty()) description.meaning = libraryText;
  }
  if (description.name.empty()) description.name = VisaStatusNumber(status);
  return description;
}

std::string VisaLibrary::StatusName(ViStatus status) const {
  if (viStatusDesc_ != nullptr) {
    char text[visa::kBufferLength] = {};
    // Warnings are accepted here as well as success; no session is needed, so the object passed is
    // 0.
    if (viStatusDesc_(0, status, text) >= 0) {
      text[sizeof text - 1] = '\0';
      // The library's form is "NAME: meaning"; the name is what a log line needs.
      const std::string description = text;
      const size_t colon = description.find(':');
      // Without a colon, or with one at the very start, there is no name to cut out and the whole
      // text is returned.
      if (colon != std::string::npos && colon > 0) return description.substr(0, colon);
      if (!description.empty()) return description;
    }
  }
  return VisaStatusNumber(status);
}

}  // namespace kit
