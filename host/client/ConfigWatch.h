// The change feed's view of the VISA configuration file: an inotify watch on the file's
// directory (so that a replace by rename, the way the plug-in and most editors save, is seen
// as well as a write in place), and what differs after each write or replace, against the
// file as it was read last.
//
// One thread at a time (the change feed uses it from its own thread).
#pragma once

#include <string>
#include <vector>

#include "host/client/ConfigDiff.h"
#include "kit/UniqueFd.h"

namespace visasys {

class ConfigFileWatch {
 public:
  // Watches the directory of `path` and reads the file as it is now (a missing or unreadable
  // file reads as empty). Throws HostError (kExitRefused) when inotify refuses.
  explicit ConfigFileWatch(std::string path);
  ConfigFileWatch(const ConfigFileWatch&) = delete;
  ConfigFileWatch& operator=(const ConfigFileWatch&) = delete;

  // Readable when something happened in the directory.
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Reads the pending events; when the file was closed after writing or renamed into place,
  // reads it again and returns what differs from the last read. A file that is being written
  // in place (written to since its writer's last close) is read only after that writer
  // closes it, and a read during which the file was written or replaced again is not
  // trusted. A file that is gone keeps its last contents (an editor that moves it away saves
  // the new one next). When the file cannot be read, returns nothing and sets `problem`.
  // `*taken` (when given) says whether a read was taken as the file's state, so that the
  // changes returned are all that differ from the file before this call.
  std::vector<ConfigChange> TakeChanges(std::string* problem, bool* taken = nullptr);
  // The next TakeChanges reads the file even when no event says it changed (an edit of this
  // process's own is known to be in it).
  void Touch() { touched_ = true; }

 private:
  // Takes the pending events into touched_ and writing_.
  void Drain();
  // Whether an event arrived within `milliseconds`.
  bool EventWithin(int milliseconds) const;

  std::string path_;
  std::string name_;  // the file's name in its directory
  kit::UniqueFd fd_;
  ConfigView last_;
  bool touched_ = false;  // closed after writing, or renamed into place, since the last read
  bool writing_ = false;  // written to since the last close or rename
};

}  // namespace visasys
