// IdentifyPass: one look at the rack through the VISA library. Every resource viFindRsrc
// lists (all classes) is reported; each message-based one (class INSTR or SOCKET) is opened
// with a bounded open time-out and asked "*IDN?", the answer read with a length bound, and
// taken apart (IdnAnswer.h).
//
// What a resource is after a pass:
//   - present: listed, and (when it was opened) the open did not say that nothing is there;
//   - absent: listed, but the open found nothing there (VI_ERROR_RSRC_NFOUND: a socket
//     whose instrument refuses the connection, a tty that went away) or nothing answered
//     the open in time (VI_ERROR_TMO); a busy resource or any other failure is present;
//   - unknown: not asked, because it is not among PassOptions::only, or the pass ran out of
//     time before its turn, or its open ran
//     out of the little time left of the pass (VI_ERROR_TMO with a clipped time-out).
// A present resource that answered with something is identified; one that did not answer
// (nothing, a time-out, an answer of blanks) is present without identification.
//
// Bounds: an answer is read up to kMaxAnswerBytes (the rest is not read, the answer is
// marked as cut) and within the time-out, however the instrument trickles it; the open has
// its own time-out. Queries run `parallel` at a time. A query is begun only while the pass
// is younger than PassBudget(timeout), and every time-out is clipped to what is left of it,
// so a pass ends within its budget (two time-outs and a second) plus the library's own
// margin, however many resources are slow.
//
// Failures: Run throws IdentifyError when the resource manager cannot be opened or the
// list cannot be made (nothing is then known about the rack); a resource's own failures are
// in its report. Thread-safety: Run may be called from one thread at a time; it starts and
// joins its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rsrcidcache/CaseInsensitive.h"
#include "rsrcidcache/RsrcIdentification.h"
#include "kit/VisaLibrary.h"

namespace identify {

using kit::ViAttr;
using kit::ViAttrState;
using kit::ViObject;
using kit::ViSession;
using kit::ViStatus;
using kit::VisaLibrary;
using kit::VisaSession;
namespace visa = kit::visa;

constexpr size_t kMaxAnswerBytes = 4096;

enum class Presence { kPresent, kAbsent, kUnknown };

struct ResourceReport {
  std::string name;           // as the library lists it
  std::string interfaceName;  // the part of the name before the first "::"
  Presence presence = Presence::kUnknown;
  bool queried = false;     // it was opened and asked
  bool answered = false;    // an answer with something in it came
  bool truncated = false;   // the answer was cut at kMaxAnswerBytes or by the time-out
  std::string answer;       // cleaned (IdnAnswer.h CleanText), without its terminator
  RsrcIdentification identification;
  std::string failure;      // "viOpen: VI_ERROR_TMO", "" when none
  std::chrono::milliseconds took{0};
};

struct PassOptions {
  std::chrono::milliseconds timeout{2000};  // open time-out, and the write and read together
  size_t parallel = 4;
  // When not empty, only these names are asked; every other listed name is left unknown, so
  // the cache keeps what it holds about it.
  CaseInsensitiveSet only;
};

struct PassReport {
  std::vector<ResourceReport> resources;  // in the library's order
  std::chrono::milliseconds took{0};
};

// The interface of a resource name: "GPIB0" for "GPIB0::5::INSTR".
std::string InterfaceOf(const std::string& resourceName);

// The longest a pass may go on starting queries, for a time-out.
std::chrono::milliseconds PassBudget(std::chrono::milliseconds timeout);

PassReport RunPass(const VisaLibrary& visa, const PassOptions& options);

// The part of a pass about `only` (all of it when empty), for its report: a name the library
// did not list is there, unknown, with the failure "not listed by the VISA library".
PassReport ReportOfGiven(const PassReport& pass, const CaseInsensitiveSet& only);

}  // namespace identify
