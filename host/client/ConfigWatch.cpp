#include "host/client/ConfigWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys {

namespace {

// A writer in place may change the file while it is read; the read is taken again until two
// looks at the file around it agree, this many times at most.
constexpr int kMaxReads = 8;

// How long the watch must stay quiet after a read before the read is taken as the file's
// state (see TakeChanges).
constexpr int kQuietMs = 50;

enum class Read { kDone, kMissing, kFailed };

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

Read ReadOnce(const std::string& path, std::string* text, bool* steady, std::string* problem) {
  const kit::UniqueFd fd(kit::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd) {
    if (errno == ENOENT) return Read::kMissing;
    *problem = "cannot read " + path + ": " + kit::ErrnoText(errno);
    return Read::kFailed;
  }
  struct stat before {}, after {};
  Read result = Read::kDone;
  text->clear();
  if (kit::Sys().fstat(fd.get(), &before) != 0) {
    *problem = "cannot read " + path + ": " + kit::ErrnoText(errno);
    result = Read::kFailed;
  }
  char chunk[8192];
  while (result == Read::kDone) {
    const ssize_t got = kit::Sys().read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *problem = "cannot read " + path + ": " + kit::ErrnoText(errno);
      result = Read::kFailed;
    }
    if (got <= 0) break;
    text->append(chunk, static_cast<size_t>(got));
  }
  if (result == Read::kDone) {
    struct stat named {};
    *steady = kit::Sys().fstat(fd.get(), &after) == 0 && SameFile(before, after) && stat(path.c_str(), &named) == 0 &&
              SameFile(before, named);
  }
  return result;
}

// The file's text, read until it held still (or kMaxReads times).
Read ReadSteady(const std::string& path, std::string* text, std::string* problem) {
  for (int attempt = 1;; ++attempt) {
    bool steady = false;
    const Read result = ReadOnce(path, text, &steady, problem);
    if (result != Read::kDone || steady || attempt == kMaxReads) return result;
  }
}

}  // namespace

ConfigFileWatch::ConfigFileWatch(std::string path) : path_(std::move(path)) {
  const size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  fd_.Reset(kit::Sys().inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) throw HostError(kExitRefused, "watching " + path_, "inotify: " + kit::ErrnoText(errno));
  if (kit::Sys().inotify_add_watch(fd_.get(), directory.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    throw HostError(kExitRefused, "watching " + path_, "inotify on " + directory + ": " + kit::ErrnoText(errno));
  }
  // After the watch is in place: a change between the two is seen as an event.
  std::string text, problem;
  if (ReadSteady(path_, &text, &problem) == Read::kDone) last_ = ReadConfigView(text);
}

void ConfigFileWatch::Drain() {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t got = kit::Sys().read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: nothing more pending
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: read the file to be sure.
        touched_ = true;
        writing_ = false;
      }
      if (event->len == 0 || name_ != event->name) continue;
      if ((event->mask & IN_MODIFY) != 0) writing_ = true;
      if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        touched_ = true;
        writing_ = false;
      }
    }
  }
}

bool ConfigFileWatch::EventWithin(int milliseconds) const {
  struct pollfd watch {fd_.get(), POLLIN, 0};
  for (;;) {
    const int ready = kit::Sys().poll(&watch, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;  // a signal: the caller's loop sees it next
    return ready != 0;  // an event (or a failed poll: read the events to be sure)
  }
}

std::vector<ConfigChange> ConfigFileWatch::TakeChanges(std::string* problem, bool* taken) {
  if (taken != nullptr) *taken = false;
  Drain();
  for (int reads = 0; touched_ && !writing_ && reads < kMaxReads; ++reads) {
    touched_ = false;
    std::string text;
    const Read result = ReadSteady(path_, &text, problem);
    // Written or replaced again during the read: what was read may be half of it. A writer
    // at work brings its close next; a replaced file is read again.
    Drain();
    if (writing_ || touched_) continue;
    // The kernel reports a write (and the truncation of a writer in place) only after it
    // happened, so a read can see a file just emptied or half written before the event that
    // says so is queued. A writer at work writes again at once: a moment of quiet on the
    // watch after the read is what makes the read the file's state.
    if (EventWithin(kQuietMs)) {
      Drain();
      if (writing_ || touched_) continue;
    }
    if (result != Read::kDone) return {};
    if (taken != nullptr) *taken = true;
    ConfigView now = ReadConfigView(text);
    std::vector<ConfigChange> changes = DiffConfig(last_, now);
    last_ = std::move(now);
    return changes;
  }
  return {};
}

}  // namespace visasys
