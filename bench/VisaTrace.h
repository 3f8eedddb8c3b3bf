// Records the VISA calls the driver makes (through its call table) and replays them straight
// into the VISA library: the floor under listing, the stand-in library's own cost for
// exactly the calls the fills make.
//
// One recording at a time per process; replay maps the sessions and find lists handed out
// while recording to those handed out while replaying (anything unknown is the resource
// manager the replay opened itself).
#pragma once

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/DriverCalls.h"

namespace zubench {

class VisaTrace {
 public:
  // Installs the recording table for its lifetime.
  class Recording {
   public:
    explicit Recording(VisaTrace& trace);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

   private:
    zu::driver::ScopedDriverCalls scope_;
  };

  VisaTrace();
  ~VisaTrace();
  VisaTrace(const VisaTrace&) = delete;
  VisaTrace& operator=(const VisaTrace&) = delete;

  // Makes every recorded call again, in order. Returns how many failed differently from
  // the recording (0 when the library answered as before).
  size_t Replay();
  size_t size() const { return calls_.size(); }

  // Writes the recorded calls, one a line, for ReplayFrom in another process.
  void Save(std::ostream& out) const;
  // Replays the calls Save wrote, a few thousand at a time, so that a long trace costs the
  // replaying process little memory of its own. Returns as Replay.
  size_t ReplayFrom(std::istream& in);

 private:
  enum Kind { kOpenDefaultRM, kFindRsrc, kFindNext, kParse, kOpen, kClose, kGet, kSet, kResolve };
  struct Call {
    Kind kind;
    ViObject object = 0;
    ViObject produced = 0;
    std::string text;
    ViAttr attribute = 0;
    ViAccessMode mode = 0;
    uint32_t timeout = 0;
    ViAttrState state = 0;
    int32_t status = 0;
  };
  friend struct Recorder;

  ViObject Map(ViObject recorded) const;

  std::vector<Call> calls_;
  std::unordered_map<ViObject, ViObject> ids_;
  ViSession replayRm_ = 0;
};

}  // namespace zubench
