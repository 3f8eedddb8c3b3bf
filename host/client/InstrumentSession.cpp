/*
 * Opens one VISA instrument and moves bytes to and from it, turning failed calls into HostError
 * through Check, Fail and Refuse. Read, ReadText and the block reader all go through ReadOnce and
 * loop while it returns kSuccessMaxCount, which means that the requested count was reached before
 * an end was seen. The state they share is the termination: SetTermination sets it on the session
 * and keeps it in termination_, from which ReadBlock restores it after switching the term char off
 * for the data.
 */
#include "host/client/InstrumentSession.h"

#include <algorithm>
#include <vector>

#include "host/client/Errors.h"

namespace visasys {

namespace {

using kit::ViStatus;
namespace visa = kit::visa;

constexpr uint32_t kReadChunk = 4096;
// "#" and the digit count first, then at most nine digits of length.
constexpr uint32_t kHeadStart = 2;

}  // namespace

InstrumentSession::InstrumentSession(const kit::VisaLibrary& visa, std::string name, std::string operation,
                                     uint32_t timeoutMs)
    : visa_(visa), name_(std::move(name)), operation_(std::move(operation)), rm_(visa), vi_(visa) {
  // If a step from here on throws, the members already built are destroyed, so rm_ and vi_ close
  // what was opened.
  Check("viOpenDefaultRM", visa_.viOpenDefaultRM(rm_.Put()));
  const ViStatus opened = visa_.viOpen(rm_.get(), name_.c_str(), 0, timeoutMs, vi_.Put());
  if (opened < 0) {
    // There is no instrument session yet, so the description is asked of the resource manager's
    // session.
    const kit::VisaLibrary::StatusDescription description = visa_.Describe(rm_.get(), opened);
    const bool missing = opened == visa::kErrorRsrcNotFound || opened == visa::kErrorInvRsrcName;
    throw HostError(missing ? kExitNoItem : kExitRefused, operation_ + " '" + name_ + "': viOpen", opened,
                    description.meaning + (missing ? "; see 'visasys list' for the names and aliases" : ""),
                    description.name);
  }
  // The time-out given to viOpen covers the open alone; transfers follow the attribute set here.
  SetTimeout(timeoutMs);
}

void InstrumentSession::Fail(const char* call, ViStatus status, const std::string& more) const {
  const kit::VisaLibrary::StatusDescription description = visa_.Describe(vi_.get(), status);
  std::string detail = description.meaning;
  if (!more.empty()) detail += (detail.empty() ? "" : "; ") + more;
  throw HostError(kExitRefused, operation_ + " '" + name_ + "': " + call, status, detail, description.name);
}

void InstrumentSession::Check(const char* call, ViStatus status, const std::string& more) const {
  if (status < 0) Fail(call, status, more);
}

void InstrumentSession::Refuse(const std::string& what, const std::string& detail) const {
  throw HostError(kExitRefused, operation_ + " '" + name_ + "': " + what, detail);
}

std::string InstrumentSession::resource() const {
  char name[visa::kBufferLength] = {};
  if (visa_.viGetAttribute(vi_.get(), visa::kAttrRsrcName, name) < 0) return name_;
  name[sizeof name - 1] = '\0';
  return name;
}

kit::ViStatus InstrumentSession::GetAttribute(kit::ViAttr attribute, void* value) const {
  return visa_.viGetAttribute(vi_.get(), attribute, value);
}

kit::ViStatus InstrumentSession::SetAttribute(kit::ViAttr attribute, kit::ViAttrState value) const {
  return visa_.viSetAttribute(vi_.get(), attribute, value);
}

void InstrumentSession::SetTimeout(uint32_t timeoutMs) {
  Check("setting the time-out", visa_.viSetAttribute(vi_.get(), visa::kAttrTmoValue, timeoutMs));
}

void InstrumentSession::EnableTermChar(bool on) {
  Check("enabling the termination character",
        visa_.viSetAttribute(vi_.get(), visa::kAttrTermCharEn, on ? visa::kTrue : visa::kFalse));
}

void InstrumentSession::SetTermination(const std::string& termination) {
  if (!termination.empty()) {
    // VISA compares a single byte, so "\r\n" sets '\n'. The cast to unsigned char keeps a byte
    // such as 0xFF at 255 instead of sign-extending it into a huge attribute value.
    Check("setting the termination character",
          visa_.viSetAttribute(vi_.get(), visa::kAttrTermChar, static_cast<unsigned char>(termination.back())));
  }
  EnableTermChar(!termination.empty());
  termination_ = termination;
}

void InstrumentSession::Write(const std::string& bytes) {
  uint32_t written = 0;
  Check("viWrite", visa_.viWrite(vi_.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()), &written));
  // A short count is refused even when the status reports success.
  if (written != bytes.size()) {
    Refuse("viWrite", "only " + std::to_string(written) + " of " + std::to_string(bytes.size()) +
                          " bytes were written");
  }
}

ViStatus InstrumentSession::ReadOnce(unsigned char* buffer, uint32_t count, uint32_t* got, uint64_t before) {
  *got = 0;
  const ViStatus status = visa_.viRead(vi_.get(), buffer, count, got);
  if (*got > count) *got = count;  // a library that overstates cannot overrun
  if (status < 0) {
    // The bytes of the failed read count too: 4096 from earlier reads and 10 now give "4106 bytes
    // came before".
    const uint64_t came = before + *got;
    Fail("viRead", status, came == 0 ? std::string() : std::to_string(came) + " bytes came before");
  }
  return status;
}

InstrumentSession::ReadEnd InstrumentSession::Read(const ByteSink& sink, uint64_t count) {
  std::vector<unsigned char> chunk(kReadChunk);
  uint64_t total = 0;
  for (;;) {
    // With a count of 5000 the first read asks for 4096 bytes and the second for 904, so nothing
    // past the count is taken from the instrument.
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, count - total));
    uint32_t got = 0;
    const ViStatus status = ReadOnce(chunk.data(), want, &got, total);
    total += got;
    // Handed on before the status is judged, since the read that ends the answer carries data as
    // well.
    if (got > 0) sink(reinterpret_cast<const char*>(chunk.data()), got);
    if (status == visa::kSuccessTermChar) return ReadEnd::kTermChar;
    if (status != visa::kSuccessMaxCount) return ReadEnd::kEnd;
    if (total >= count) return ReadEnd::kCount;
  }
}

std::string InstrumentSession::ReadText(size_t limit) {
  std::string answer;
  std::vector<unsigned char> chunk(kReadChunk);
  for (;;) {
    uint32_t got = 0;
    const ViStatus status = ReadOnce(chunk.data(), kReadChunk, &got, answer.size());
    answer.append(reinterpret_cast<const char*>(chunk.data()), got);
    if (status != visa::kSuccessMaxCount) return answer;
    // Tested only after a full chunk without an end. With a limit of 5000 an endless answer is
    // refused at 8192 bytes, while one that ends at 6000 is returned whole.
    if (answer.size() > limit) {
      Refuse("viRead", "the answer is longer than " + std::to_string(limit) + " bytes without an end");
    }
  }
}

// Reads no byte past the block: the header first, then the data in pieces no longer than
// what is left of it; the term char is off meanwhile, since data may hold that byte.
void InstrumentSession::ReadBlock(const ByteSink& sink) {
  EnableTermChar(false);
  ViStatus last = visa::kSuccess;
  try {
    last = ReadBlockData(sink);
  } catch (...) {
    // The session stays usable (the shell goes on): the term char as it was, unchecked.
    visa_.viSetAttribute(vi_.get(), visa::kAttrTermCharEn, termination_.empty() ? visa::kFalse : visa::kTrue);
    throw;
  }
  // Back on before the rest of the answer is read, because ReadBlockTermination relies on it to
  // stop at that character.
  EnableTermChar(!termination_.empty());
  ReadBlockTermination(last);
}

ViStatus InstrumentSession::ReadBlockData(const ByteSink& sink) {
  // For a block that starts "#510000" the reads ask for 2 bytes, then 1 byte five times, then
  // 4096, 4096 and 1808, which adds up to the declared 10000. An indefinite block declares no
  // length, so full chunks are asked for until a status other than kSuccessMaxCount ends the loop.
  BlockParser parser(sink);
  std::vector<unsigned char> chunk(kReadChunk);
  uint32_t want = kHeadStart;
  ViStatus status = visa::kSuccessMaxCount;
  try {
    while (!parser.complete() && status == visa::kSuccessMaxCount) {
      uint32_t got = 0;
      status = ReadOnce(chunk.data(), want, &got, parser.delivered());
      parser.Feed(reinterpret_cast<const char*>(chunk.data()), got);
      if (parser.inData()) {
        want = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, parser.declared() - parser.delivered()));
      } else {
        want = parser.indefinite() ? kReadChunk : 1;  // the length's digits one by one
      }
    }
    // The reads have ended with the block still open; Finish judges whether that may be, and its
    // BlockError becomes a refusal below.
    if (!parser.complete()) parser.Finish();
  } catch (const BlockError& error) {
    Refuse("reading the block", error.what());
  }
  return status;
}

// After a definite block that did not end with END, the answer's termination follows.
void InstrumentSession::ReadBlockTermination(ViStatus last) {
  // kSuccessMaxCount here means that the last read got all it asked for without seeing END, so the
  // termination is still waiting and would otherwise begin the next answer; it is read and
  // dropped. With any other status the answer is already over, and a further read could only wait
  // until the time-out.
  if (last != visa::kSuccessMaxCount || termination_.empty()) return;
  Read([](const char*, size_t) {}, kReadChunk);
}

// Takes off one termination at most. With "\r\n" as the end, "1.5\r\n" becomes "1.5" by the first
// branch, and "1.5\n" becomes the same by the second.
std::string StripTermination(std::string answer, const std::string& end) {
  if (!end.empty() && answer.size() >= end.size() &&
      answer.compare(answer.size() - end.size(), end.size(), end) == 0) {
    answer.erase(answer.size() - end.size());
  } else if (!end.empty() && !answer.empty() && answer.back() == end.back()) {
    answer.pop_back();
  }
  return answer;
}

}  // namespace visasys
