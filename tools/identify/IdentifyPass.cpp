/*
 * Lists what the VISA library finds and asks the message-based resources for their identification,
 * several at a time. RunPass makes one report per listed name, then RunBounded hands each report
 * to one worker, which opens the resource, sends the query and reads the answer through Query. The
 * workers share the resource manager session and one deadline for the whole pass. ReportOfGiven
 * afterwards cuts a finished pass down to the names a caller asked for.
 */
#include "tools/identify/IdentifyPass.h"

#include <algorithm>
#include <stdexcept>

#include "rules/ResourceNames.h"
#include "tools/identify/BoundedParallel.h"
#include "tools/identify/IdentifyError.h"
#include "tools/identify/IdnAnswer.h"

namespace identify {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kQuery[] = "*IDN?\n";
constexpr uint32_t kReadChunk = 1024;

// Resources of other classes, such as a BACKPLANE, are reported as present because they are
// listed, without being opened.
bool IsMessageBased(const std::string& resourceName) {
  const std::string word = zu::rules::ResourceClassOf(resourceName);
  return word == zu::rules::kClassInstr || word == zu::rules::kClassSocket;
}

// What is left until `deadline`, at least 1 ms (0 would mean "what is there already").
uint32_t LeftMs(Clock::time_point deadline) {
  // The cast drops fractions, so 0.6 ms would become 0, and a deadline already passed gives a
  // negative number that would turn into a huge unsigned time-out; the lower bound of 1 covers
  // both.
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<uint32_t>(std::max<long long>(left, 1));
}

// One exchange with one resource. It writes into the caller's report as it goes, so whatever was
// learnt before a failure stays there.
class Query {
 public:
  Query(const VisaLibrary& visa, ViSession rm, ResourceReport& report)
      : visa_(visa), rm_(rm), report_(report) {}

  // Opens, asks and reads within `timeout`, and not past `passDeadline`.
  void Run(milliseconds timeout, Clock::time_point passDeadline) {
    report_.queried = true;
    const Clock::time_point full = Clock::now() + timeout;
    // With a time-out of 2000 ms the pass has 5000 ms; a query begun at 4500 ms gets only 500 ms
    // to open and counts as clipped.
    const bool clipped = passDeadline < full;
    const Clock::time_point openDeadline = std::min(full, passDeadline);
    VisaSession vi(visa_);
    const ViStatus opened = visa_.viOpen(rm_, report_.name.c_str(), 0, LeftMs(openDeadline), vi.Put());
    if (opened < 0) {
      Failed("viOpen", opened);
      if (opened == visa::kErrorTimeout && clipped) {
        // Given less than its time-out, an open that ran out says nothing about the resource.
        report_.presence = Presence::kUnknown;
        report_.failure += " in what was left of the pass";
      } else {
        // Any other error from the open, after which nothing is asked, still counts as present, so
        // the cache update keeps the resource listed.
        const bool nothingThere = opened == visa::kErrorRsrcNotFound || opened == visa::kErrorTimeout;
        report_.presence = nothingThere ? Presence::kAbsent : Presence::kPresent;
      }
      return;
    }
    report_.presence = Presence::kPresent;
    // The time-out starts afresh after the open, so one resource may take up to two of them;
    // PassBudget allows for that.
    const Clock::time_point deadline = std::min(Clock::now() + timeout, passDeadline);
    // The first setting that fails ends the query with its own failure text. The resource stays
    // present but unanswered.
    if (!Set(vi.get(), visa::kAttrTmoValue, LeftMs(deadline), "setting the time-out") ||
        !Set(vi.get(), visa::kAttrTermChar, '\n', "setting the termination character") ||
        !Set(vi.get(), visa::kAttrTermCharEn, visa::kTrue, "enabling the termination character"))
      return;
    uint32_t written = 0;
    // The size less one leaves out the terminating null, so six bytes are sent, the line feed
    // being the last.
    const ViStatus wrote = visa_.viWrite(vi.get(), reinterpret_cast<const unsigned char*>(kQuery),
                                         sizeof kQuery - 1, &written);
    if (wrote < 0) {
      Failed("viWrite", wrote);
      return;
    }
    std::string answer;
    const bool ended = Read(vi.get(), deadline, answer);
    // An empty answer is not called truncated: nothing came that could have been cut.
    report_.truncated = !ended && !answer.empty();
    report_.identification = ParseIdnAnswer(answer, report_.truncated);
    // Text in which the parser finds no field counts as no answer, yet it is still shown in the
    // report.
    report_.answered = !report_.identification.IsEmpty();
    std::string shown = answer;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    report_.answer = CleanText(shown);
  }

 private:
  bool Set(ViSession vi, ViAttr attribute, ViAttrState value, const char* what) {
    const ViStatus status = visa_.viSetAttribute(vi, attribute, value);
    if (status < 0) Failed(what, status);
    return status >= 0;
  }

  // Reads until the answer ends (term char or END), kMaxAnswerBytes came, the deadline
  // passed or the read failed; true when it ended. What came before a failure is kept.
  bool Read(ViSession vi, Clock::time_point deadline, std::string& answer) {
    unsigned char chunk[kReadChunk];
    while (answer.size() < kMaxAnswerBytes) {
      // LeftMs never gives less than 1 ms, so without this test a slow trickle could keep the loop
      // going past the deadline.
      if (Clock::now() >= deadline) {
        if (answer.empty()) report_.failure = "viRead: no answer within the time-out";
        return false;
      }
      // Each read waits at most for what is left, so a trickling answer cannot go on.
      if (!Set(vi, visa::kAttrTmoValue, LeftMs(deadline), "setting the time-out")) return false;
      // The last chunk is cut to the space left, so the answer never grows beyond kMaxAnswerBytes.
      const uint32_t room = static_cast<uint32_t>(std::min<size_t>(kReadChunk, kMaxAnswerBytes - answer.size()));
      uint32_t got = 0;
      const ViStatus status = visa_.viRead(vi, chunk, room, &got);
      got = std::min(got, room);  // a library that overstates cannot overrun
      answer.append(reinterpret_cast<const char*>(chunk), got);
      if (status < 0) {
        // An answer that came before the time-out or the close is still an answer.
        if (answer.empty()) Failed("viRead", status);
        return false;
      }
      // This status means the buffer was filled before the end of the answer, so another read
      // follows; any other success means the answer is complete.
      if (status != visa::kSuccessMaxCount) return true;
    }
    // The size limit was reached without an end, which the caller marks as truncated.
    return false;
  }

  void Failed(const char* what, ViStatus status) {
    report_.failure = std::string(what) + ": " + visa_.StatusName(status);
  }

  const VisaLibrary& visa_;
  ViSession rm_;
  ResourceReport& report_;
};

std::vector<std::string> ListResources(const VisaLibrary& visa, ViSession rm) {
  std::vector<std::string> names;
  VisaSession list(visa);
  uint32_t count = 0;
  char name[visa::kBufferLength] = {};
  // The first name comes back from this call itself and viFindNext gives the others, so the loop
  // below calls it from the second round on.
  const ViStatus found = visa.viFindRsrc(rm, "?*", list.Put(), &count, name);
  if (found == visa::kErrorRsrcNotFound) return names;  // nothing there at all
  if (found < 0) throw IdentifyError("viFindRsrc: " + visa.StatusName(found));
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) {
      const ViStatus next = visa.viFindNext(list.get(), name);
      // A short list must not be returned: UpdateCacheFile would take the missing names for
      // unplugged resources and remove them.
      if (next < 0) throw IdentifyError("viFindNext: " + visa.StatusName(next));
    }
    name[sizeof name - 1] = '\0';
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::string InterfaceOf(const std::string& resourceName) { return zu::rules::InterfaceOf(resourceName); }

// One time-out for opening, one for the exchange and a second on top: 2000 ms gives 5000 ms.
milliseconds PassBudget(milliseconds timeout) { return 2 * timeout + milliseconds(1000); }

PassReport RunPass(const VisaLibrary& visa, const PassOptions& options) {
  const Clock::time_point start = Clock::now();
  // Counted from before the library is opened, so a slow listing uses up part of the budget.
  const Clock::time_point passDeadline = start + PassBudget(options.timeout);
  VisaSession rm(visa);
  const ViStatus opened = visa.viOpenDefaultRM(rm.Put());
  if (opened < 0) throw IdentifyError("viOpenDefaultRM: " + visa.StatusName(opened));

  PassReport pass;
  for (std::string& name : ListResources(visa, rm.get())) {
    ResourceReport report;
    // Has to come before the next line, which moves the name away.
    report.interfaceName = InterfaceOf(name);
    report.name = std::move(name);
    pass.resources.push_back(std::move(report));
  }
  // The vector has its full size before the workers start and does not grow while they run. Each
  // index goes to one worker, so the reports need no lock.
  RunBounded(pass.resources.size(), options.parallel, [&](size_t index) {
    ResourceReport& report = pass.resources[index];
    const Clock::time_point begun = Clock::now();
    // The skipped resource stays in the report, so the cache update still sees it as listed and
    // does not remove it.
    if (!options.only.empty() && options.only.count(report.name) == 0) {
      report.failure = "not asked: not among the names given";
    } else if (!IsMessageBased(report.name)) {
      report.presence = Presence::kPresent;  // listed; nothing to ask
    } else if (begun >= passDeadline) {
      report.failure = "not asked: the pass ran out of time";
    } else {
      // RunBounded requires work that does not throw, so an exception ends here as the failure
      // text of this one resource.
      try {
        Query(visa, rm.get(), report).Run(options.timeout, passDeadline);
      } catch (const std::exception& e) {  // out of memory, in effect
        report.failure = e.what();
      }
    }
    report.took = std::chrono::duration_cast<milliseconds>(Clock::now() - begun);
  });
  pass.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return pass;
}

// Without names the whole pass is returned. Otherwise the matching reports come first, in the
// order of the pass, followed by one made-up report for each name the pass lacks: for A and B with
// only A listed, A's report and then a failure for B.
PassReport ReportOfGiven(const PassReport& pass, const CaseInsensitiveSet& only) {
  if (only.empty()) return pass;
  PassReport given;
  given.took = pass.took;
  CaseInsensitiveSet listed;
  for (const ResourceReport& report : pass.resources) {
    if (only.count(report.name) == 0) continue;
    given.resources.push_back(report);
    listed.insert(report.name);
  }
  for (const std::string& name : only) {
    if (listed.count(name) != 0) continue;
    ResourceReport report;
    report.name = name;
    report.interfaceName = InterfaceOf(name);
    report.failure = "not listed by the VISA library";
    given.resources.push_back(std::move(report));
  }
  return given;
}

}  // namespace identify
