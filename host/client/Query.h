// `visasys query`: one message to an instrument and its answer, through the VISA library the
// plug-in uses (opened by resource name or alias, as that library resolves it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/VisaLibrary.h"

namespace visasys {

struct QueryRequest {
  std::string name;         // resource name or alias
  std::string text;         // the message, sent as given followed by `termination`
  std::string termination;  // "\n", "\r", "\r\n" or "": appended, and where the answer ends
  uint32_t timeoutMs = 2000;  // for the open and for each write and read
};

// The longest answer taken; a longer one fails the query rather than fill the memory.
constexpr size_t kMaxAnswerBytes = 1 << 20;

struct QueryAnswer {
  std::string name;      // as asked for
  std::string resource;  // the resource name the library opened (`name` where it cannot say)
  std::string sent;      // the message without its termination
  std::string answer;    // without the termination
};

// Opens the resource, writes the message, reads the answer up to its end (END, or the last
// character of the termination) and returns it without the termination (or without that
// last character, where the answer ends with it alone). Throws HostError: kExitNoItem when the
// library knows no such resource or alias, kExitRefused when the open, the write or the read
// fails (time-out included).
QueryAnswer QueryInstrument(const kit::VisaLibrary& visa, const QueryRequest& request);

// Opens the resource and writes the message with its termination; reads nothing. The
// answer's `answer` is empty. Failures as QueryInstrument's.
QueryAnswer WriteInstrument(const kit::VisaLibrary& visa, const QueryRequest& request);

// {"name", "resource", "sent"} as `write --json` prints it and the console answers.
nlohmann::ordered_json WriteJson(const QueryAnswer& answer);

// The VISA library of the plug-in at `pluginPath` with every function a query calls (the
// kit's loader, kit/VisaLibrary.h). Throws HostError (kExitPlugin) when the plug-in cannot
// be loaded or the library lacks one of them.
std::unique_ptr<kit::VisaLibrary> LoadQueryLibrary(const std::string& pluginPath);

// {"name", "resource", "sent", "answer"} as `query --json` prints it and the console answers.
nlohmann::ordered_json QueryJson(const QueryAnswer& answer);

}  // namespace visasys
