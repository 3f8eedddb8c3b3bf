#include "host/commandline/Commands.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <chrono>
#include <cstring>  // strsignal
#include <iostream>
#include <mutex>

#include "host/client/ChangeFeed.h"
#include "host/client/Errors.h"
#include "host/client/Text.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys {

namespace {

// An eventfd that the feed's thread raises when its output failed.
class Wakeup {
 public:
  Wakeup() : fd_(kit::Sys().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw HostError(kExitRefused, "creating an eventfd", kit::ErrnoText(errno));
  }
  int fd() const { return fd_.get(); }
  // Safe on any thread; a counter that is already raised stays raised (EAGAIN).
  void Raise() const {
    const uint64_t one = 1;
    while (kit::Sys().write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  kit::UniqueFd fd_;
};

// One line of `watch`: a notice or a file change as text or JSON, a problem on standard error.
void PrintEvent(std::ostream& out, bool asJson, const ChangeEvent& event) {
  if (event.source == ChangeEvent::Source::kProblem) {
    std::cerr << "visasys: " << Visible(event.problem) << std::endl;
    return;
  }
  if (event.source == ChangeEvent::Source::kEdit) return;  // watch makes none
  if (asJson) {
    out << ChangeEventJson(event).dump() << std::endl;
    return;
  }
  std::string line = event.time + "  " + event.kind + "  ";
  for (size_t i = 0; i < event.names.size(); ++i) line += (i == 0 ? "" : ", ") + Visible(event.names[i]);
  if (event.source == ChangeEvent::Source::kFile) {
    line += "  " + Visible(event.file.substr(event.file.rfind('/') + 1)) + ":";
    for (size_t i = 0; i < event.details.size(); ++i) line += (i == 0 ? " " : "; ") + Visible(event.details[i]);
  }
  out << line << std::endl;
}

}  // namespace

void Watch(Context& context, int signalFd) {
  std::ostream& out = *context.out;
  const bool asJson = context.json;
  const Wakeup outputFailed;
  // From here to the feed's stop standard output is written only under `printing`, on the
  // feed's thread: standard error, tied to it, would flush it from this thread unlocked.
  // (Declared before the feed, so that they outlive its thread on every way out.)
  std::mutex printing;
  out.flush();
  std::ostream* const tied = std::cerr.tie(nullptr);
  struct Retie {
    std::ostream* stream;
    ~Retie() { std::cerr.tie(stream); }
  } retie{tied};
  // The expert's notices and the configuration file's changes by any program (see
  // host/README.md, "watch"); watch makes no edits of its own, so nothing waits for one.
  ChangeFeed feed(context.expert->ConfigFilePath(), std::chrono::milliseconds(0));
  if (!feed.fileProblem().empty()) {
    // A directory that is not there yet: the expert's notices still come.
    std::cerr << "visasys: " << Visible(feed.fileProblem()) << "; only the expert's notices are watched" << std::endl;
  }
  feed.Subscribe([&out, &outputFailed, &printing, asJson](const ChangeEvent& event) {
    const std::lock_guard<std::mutex> hold(printing);
    // The output is gone: the main thread is withdrawing the sink.
    if (!out && event.source != ChangeEvent::Source::kProblem) return;
    PrintEvent(out, asJson, event);
    if (!out) outputFailed.Raise();
  });
  IvqSysExpertPlugPlay* plugPlay = context.expert->plugPlay();
  Check(plugPlay->SetChangeSink(feed.noticeSink()), "registering the change sink");
  {
    const std::lock_guard<std::mutex> hold(printing);
    std::cerr << "visasys: watching for changes (Ctrl-C to stop)" << std::endl;
  }
  // Standard output is watched too: a pipe whose reader left reports POLLERR (POLLHUP for a
  // terminal that hung up) at once, before any notice has to be written into it.
  const int outputFd = context.output != nullptr ? context.output->fd() : -1;
  struct signalfd_siginfo info {};
  int outputError = 0;
  for (;;) {
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {outputFailed.fd(), POLLIN, 0}, {outputFd, 0, 0}};
    const int ready = kit::Sys().poll(fds, outputFd >= 0 ? 3 : 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      const std::string reason = kit::ErrnoText(errno);
      plugPlay->SetChangeSink(nullptr);
      throw HostError(kExitRefused, "waiting for a signal", reason);
    }
    if ((fds[1].revents & POLLIN) != 0 && context.output != nullptr) {
      outputError = context.output->error() != 0 ? context.output->error() : EIO;
      break;
    }
    if ((fds[2].revents & (POLLERR | POLLHUP)) != 0) {
      outputError = EPIPE;
      break;
    }
    if ((fds[2].revents & POLLNVAL) != 0) {
      outputError = EBADF;
      break;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t got = kit::Sys().read(signalFd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) break;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    const std::string reason = got < 0 ? kit::ErrnoText(errno) : "short read";
    plugPlay->SetChangeSink(nullptr);
    throw HostError(kExitRefused, "waiting for a signal", reason);
  }
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  // Nothing is printed after this: the messages below are this thread's alone.
  feed.Stop();
  if (outputError != 0) {
    if (outputError == EPIPE) std::cerr << "visasys: stopped watching (standard output closed)" << std::endl;
    throw OutputFailure(outputError);
  }
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped watching (" << strsignal(static_cast<int>(info.ssi_signo)) << ")" << std::endl;
}

}  // namespace visasys
