/*
 * Stands between the driver and the VISA library: the functions of Recorder pass a call on to the
 * real one first and then append what was asked and answered to the trace that a Recording has
 * made current. Replay walks those records in order and calls the library directly, turning
 * recorded handles into the present ones through ids_. Save and ReplayFrom carry the same records
 * between processes as lines of text. The recording functions reach their trace through one static
 * pointer, so a Recording must be alive whenever they run.
 */
#include "bench/VisaTrace.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace zubench {

// The call table holds plain function pointers, which carry no object with them, so the trace they
// write to is a static member. Add takes no lock: recorded calls have to come one at a time.
struct Recorder {
  static VisaTrace* trace;
  static const zu::driver::DriverCalls& Real() { return zu::driver::RealDriverCalls(); }
  // The reference points into a vector that the next Add may move, so callers fill in the record
  // at once and do not keep it.
  static VisaTrace::Call& Add(VisaTrace::Kind kind, ViObject object, int32_t status) {
    VisaTrace::Call& c = trace->calls_.emplace_back();
    c.kind = kind;
    c.object = object;
    c.status = status;
    return c;
  }

  static ViStatus OpenDefaultRM(ViSession* session) {
    const ViStatus s = Real().viOpenDefaultRM(session);
    // The output is read on success alone, because a failed open need not have set it.
    Add(VisaTrace::kOpenDefaultRM, 0, s).produced = s >= 0 ? *session : 0;
    return s;
  }
  static ViStatus FindRsrc(ViSession session, const char* expr, ViFindList* list, uint32_t* count,
                           char desc[]) {
    const ViStatus s = Real().viFindRsrc(session, expr, list, count, desc);
    VisaTrace::Call& c = Add(VisaTrace::kFindRsrc, session, s);
    c.text = expr;
    c.produced = s >= 0 && list != nullptr ? *list : 0;
    // A find has no access mode, so the field holds one bit for each output that was given: a list
    // and a description without a count make 1 + 4 = 5. Replay tests the same bits.
    c.mode =
        (list != nullptr ? 1u : 0u) | (count != nullptr ? 2u : 0u) | (desc != nullptr ? 4u : 0u);
    return s;
  }
  static ViStatus FindNext(ViFindList list, char desc[]) {
    const ViStatus s = Real().viFindNext(list, desc);
    Add(VisaTrace::kFindNext, list, s);
    return s;
  }
  static ViStatus Parse(ViSession session, const char* name, uint16_t* type, uint16_t* number,
                        char rsrcClass[], char expanded[], char alias[]) {
    const ViStatus s =
        Real().viParseRsrcEx(session, name, type, number, rsrcClass, expanded, alias);
    Add(VisaTrace::kParse, session, s).text = name;
    return s;
  }
  static ViStatus Open(ViSession session, const char* name, ViAccessMode mode, uint32_t timeout,
                       ViSession* vi) {
    const ViStatus s = Real().viOpen(session, name, mode, timeout, vi);
    VisaTrace::Call& c = Add(VisaTrace::kOpen, session, s);
    c.text = name;
    c.mode = mode;
    c.timeout = timeout;
    c.produced = s >= 0 ? *vi : 0;
    return s;
  }
  static ViStatus Close(ViObject vi) {
    const ViStatus s = Real().viClose(vi);
    Add(VisaTrace::kClose, vi, s);
    return s;
  }
  static ViStatus Get(ViObject vi, ViAttr attribute, void* value) {
    const ViStatus s = Real().viGetAttribute(vi, attribute, value);
    Add(VisaTrace::kGet, vi, s).attribute = attribute;
    return s;
  }
  static ViStatus Set(ViObject vi, ViAttr attribute, ViAttrState state) {
    const ViStatus s = Real().viSetAttribute(vi, attribute, state);
    VisaTrace::Call& c = Add(VisaTrace::kSet, vi, s);
    c.attribute = attribute;
    c.state = state;
    return s;
  }
  // Host-name lookups are recorded as started; they run on the C library's threads.
  static int Resolve(int mode, gaicb* list[], int count, sigevent* notification) {
    const int s = Real().getaddrinfo_a(mode, list, count, notification);
    // One request may hold several hosts. Each gets a record of its own with the status of the
    // whole request, 0 or -1.
    for (int i = 0; i < count; ++i) Add(VisaTrace::kResolve, 0, s == 0 ? 0 : -1).text = list[i]->ar_name;
    return s;
  }

  static const zu::driver::DriverCalls& Table() {
    // The three gai functions are the real ones, so waiting for a lookup or cancelling it leaves
    // no record.
    static const zu::driver::DriverCalls table = {
        .viOpenDefaultRM = OpenDefaultRM,
        .viFindRsrc = FindRsrc,
        .viFindNext = FindNext,
        .viParseRsrcEx = Parse,
        .viOpen = Open,
        .viClose = Close,
        .viGetAttribute = Get,
        .viSetAttribute = Set,
        .getaddrinfo_a = Resolve,
        .gai_suspend = zu::driver::RealDriverCalls().gai_suspend,
        .gai_error = zu::driver::RealDriverCalls().gai_error,
        .gai_cancel = zu::driver::RealDriverCalls().gai_cancel,
    };
    return table;
  }
};

VisaTrace* Recorder::trace = nullptr;

VisaTrace::Recording::Recording(VisaTrace& trace)
    : scope_((Recorder::trace = &trace, Recorder::Table())) {}

// This body runs before scope_ is destroyed, while the table is still installed, so the driver
// must have finished its calls by now.
VisaTrace::Recording::~Recording() { Recorder::trace = nullptr; }

// Opened directly on the library and so not recorded; Map falls back on this session.
VisaTrace::VisaTrace() {
  if (::viOpenDefaultRM(&replayRm_) < 0) throw std::runtime_error("viOpenDefaultRM");
}

VisaTrace::~VisaTrace() { ::viClose(replayRm_); }

ViObject VisaTrace::Map(ViObject recorded) const {
  const auto found = ids_.find(recorded);
  return found == ids_.end() ? replayRm_ : found->second;
}

size_t VisaTrace::Replay() {
  size_t differing = 0;
  char text[kVisaBufferSize];
  char rsrcClass[kVisaBufferSize];
  char expanded[kVisaBufferSize];
  char alias[kVisaBufferSize];
  // An attribute may be a string or an integer of up to 64 bits, so the buffer is aligned for the
  // widest.
  alignas(8) char value[kVisaBufferSize];
  for (const Call& c : calls_) {
    ViStatus s = 0;
    switch (c.kind) {
      case kOpenDefaultRM: {
        ViSession rm = 0;
        s = ::viOpenDefaultRM(&rm);
        // A handle the library gave out twice while recording simply gets its newer partner here,
        // which is right because the calls are replayed in order.
        if (s >= 0) ids_[c.produced] = rm;
        break;
      }
      case kFindRsrc: {
        ViFindList list = 0;
        uint32_t count = 0;
        // The same arguments left out as in the recording (mode holds which were given).
        s = ::viFindRsrc(Map(c.object), c.text.c_str(), (c.mode & 1u) != 0 ? &list : nullptr,
                         (c.mode & 2u) != 0 ? &count : nullptr,
                         (c.mode & 4u) != 0 ? text : nullptr);
        if (s >= 0 && (c.mode & 1u) != 0) ids_[c.produced] = list;
        break;
      }
      case kFindNext:
        s = ::viFindNext(Map(c.object), text);
        break;
      case kParse: {
        uint16_t type = 0, number = 0;
        s = ::viParseRsrcEx(Map(c.object), c.text.c_str(), &type, &number, rsrcClass, expanded,
                            alias);
        break;
      }
      case kOpen: {
        ViSession vi = 0;
        s = ::viOpen(Map(c.object), c.text.c_str(), c.mode, c.timeout, &vi);
        if (s >= 0) ids_[c.produced] = vi;
        break;
      }
      case kClose:
        s = ::viClose(Map(c.object));
        break;
      case kGet:
        s = ::viGetAttribute(Map(c.object), c.attribute, value);
        break;
      case kSet:
        s = ::viSetAttribute(Map(c.object), c.attribute, c.state);
        break;
      case kResolve:
        s = c.status;  // not made again: a lookup is no call into the VISA library
        break;
    }
    // Only the sign counts, so a recorded 0 and a replayed positive completion code agree, while 0
    // against a negative status adds one.
    if ((s < 0) != (c.status < 0)) ++differing;
  }
  return differing;
}

// A line: kind, object, produced, attribute, mode, timeout, state, status, then the text
// (names and expressions hold no line breaks).
void VisaTrace::Save(std::ostream& out) const {
  for (const Call& c : calls_) {
    // The kind is written as its number, so reordering Kind changes the meaning of traces already
    // saved.
    out << c.kind << ' ' << c.object << ' ' << c.produced << ' ' << c.attribute << ' ' << c.mode
        << ' ' << c.timeout << ' ' << c.state << ' ' << c.status << ' ' << c.text << '\n';
  }
  // A stream stays failed after an error, so one test at the end covers every line.
  if (!out) throw std::runtime_error("writing the trace failed");
}

size_t VisaTrace::ReplayFrom(std::istream& in) {
  constexpr size_t kChunk = 4096;
  size_t differing = 0;
  calls_.clear();
  int kind = 0;
  while (in >> kind) {
    Call& c = calls_.emplace_back();
    c.kind = static_cast<Kind>(kind);
    in >> c.object >> c.produced >> c.attribute >> c.mode >> c.timeout >> c.state >> c.status;
    in.get();  // the space before the text
    // A call without text leaves nothing before the line break, and getline accepts that as an
    // empty string.
    std::getline(in, c.text);
    if (!in) throw std::runtime_error("the trace is cut short");
    if (calls_.size() == kChunk) {
      // ids_ outlives the chunk, so a session opened in one chunk is still found in the next. A
      // trace of 9000 calls is replayed as 4096, 4096 and 808.
      differing += Replay();
      calls_.clear();
    }
  }
  differing += Replay();
  calls_.clear();
  return differing;
}

}  // namespace zubench
