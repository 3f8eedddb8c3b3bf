// Failures of the command-line host and the exit statuses they map to.
//
// Every failure is reported as one line: what failed, the result code by name and number when
// a host-interface call gave one, and the expert's own message (or, without one, what the code
// means here).
#pragma once

#include <stdexcept>
#include <string>

#include "zuvisa/Result.h"

namespace visasys {

// Exit statuses, documented in --help and the README.
enum ExitStatus : int {
  kExitOk = 0,
  kExitRefused = 1,     // the expert refused or failed an operation
  kExitUsage = 2,       // bad command line or option value
  kExitPlugin = 3,      // the plug-in cannot be loaded, lacks its entry point or fails to start
  kExitNoItem = 4,      // no item of that name
  kExitFile = 5,        // a file of the export/import commands cannot be read, written or parsed
  kExitOutput = 6,      // standard output cannot be written (the command itself may have been done)
  kExitNotPresent = 7,  // the item is configured, but VISA does not find it now (switched off, unreachable)
  // Standard output was closed by its reader (EPIPE): the status of a program ended by SIGPIPE
  // (128 + 13), without a message, as a pipeline expects.
  kExitBrokenPipe = 141,
};

class HostError : public std::runtime_error {
 public:
  // A failure without a result code.
  HostError(int status, std::string what, std::string detail = {})
      : std::runtime_error(what), status_(status), what_(std::move(what)),
        detail_(std::move(detail)) {}
  // A failed host-interface call. `codeName` overrides the general name of the code where
  // the operation gives the number a meaning of its own.
  HostError(int status, std::string what, HRESULT code, std::string detail,
            std::string codeName = {})
      : std::runtime_error(what), status_(status), what_(std::move(what)), code_(code),
        hasCode_(true), detail_(std::move(detail)), codeName_(std::move(codeName)) {}

  int status() const { return status_; }
  const std::string& operation() const { return what_; }
  // Whether a host-interface call gave the code. Without one, code() and codeName() are the
  // host's own code for the exit status (HostStatusCode), so that every report has one.
  bool hasCode() const { return hasCode_; }
  HRESULT code() const;
  const std::string& detail() const { return detail_; }
  std::string codeName() const;
  // The one line printed on standard error (without the program name).
  std::string Line() const;
  // The command's JSON output already tells of this failure: no second JSON report.
  HostError& AlreadyInOutput() {
    inOutput_ = true;
    return *this;
  }
  bool alreadyInOutput() const { return inOutput_; }
  // Nothing is reported at all: the status says it (a reader that closed standard output).
  HostError& Quiet() {
    quiet_ = true;
    return *this;
  }
  bool quiet() const { return quiet_; }
  // The one setting of the request the refusal is about ("baud", "dataBits", ...), where the
  // operation found it out; empty otherwise.
  HostError& AboutField(std::string field) {
    field_ = std::move(field);
    return *this;
  }
  const std::string& field() const { return field_; }

 private:
  int status_;
  std::string what_;
  HRESULT code_ = 0;
  bool hasCode_ = false;
  std::string detail_;
  std::string codeName_;
  bool inOutput_ = false;
  bool quiet_ = false;
  std::string field_;
};

// The code of a failure that no host-interface call gave, one per exit status: the COM
// customer bit (0x20000000) marks them as the host's own, so that none can be taken for a
// plug-in's code. 0xA0560000 + status: VISASYS_E_REFUSED (1), VISASYS_E_USAGE (2),
// VISASYS_E_PLUGIN (3), VISASYS_E_NO_ITEM (4), VISASYS_E_FILE (5), VISASYS_E_OUTPUT (6), VISASYS_E_NOT_PRESENT (7),
// VISASYS_E_BROKEN_PIPE (141).
HRESULT HostStatusCode(int status);

// The name of a result code ("VQ_E_ALREADY_IN_USE"), or its number when it has none.
std::string ResultName(HRESULT code);
// What the code means to a user, for failures that bring no message of their own.
std::string ResultMeaning(HRESULT code);

// Throws HostError with kExitRefused (kExitNoItem for VQ_E_RESOURCE_NOT_ACCESSIBLE when
// `missingMeansNoItem`) when `result` is a failure; returns it otherwise.
HRESULT Check(HRESULT result, const std::string& what, const std::string& detail = {},
              bool missingMeansNoItem = false);

}  // namespace visasys
