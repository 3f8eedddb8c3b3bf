#include "host/commandline/Commands.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/client/ConfigWatch.h"
#include "host/client/Errors.h"
#include "host/client/Items.h"
#include "host/client/Text.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

}  // namespace

namespace {

// An eventfd that the notice thread raises when its output failed.
class Wakeup {
 public:
  Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw HostError(kExitRefused, "creating an eventfd", std::strerror(errno));
  }
  ~Wakeup() { close(fd_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  int fd() const { return fd_; }
  // Safe on any thread; a counter that is already raised stays raised (EAGAIN).
  void Raise() const {
    const uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  int fd_;
};

}  // namespace

void Watch(Context& context, int signalFd) {
  std::ostream& out = *context.out;
  const bool asJson = context.json;
  const Wakeup outputFailed;
  // The plug-in's threads print its notices, this thread the configuration file's changes.
  std::mutex printing;
  ComPtr<ChangeListener> listener(ChangeListener::Create(
      [&out, &outputFailed, &printing, asJson](int32_t kind, const std::vector<std::string>& names) {
        // Called on the plug-in's threads, one notice at a time.
        const std::lock_guard<std::mutex> hold(printing);
        if (!out) return;  // the output is gone; the main thread is withdrawing the sink
        if (asJson) {
          out << json{{"time", UtcNowText()}, {"kind", NoticeKindWord(kind)}, {"code", kind}, {"names", names}}.dump()
              << std::endl;
        } else {
          std::string line = UtcNowText() + "  " + NoticeKindWord(kind) + "  ";
          for (size_t i = 0; i < names.size(); ++i) line += (i == 0 ? "" : ", ") + Visible(names[i]);
          out << line << std::endl;
        }
        if (!out) outputFailed.Raise();
      }));
  // Changes of the configuration file by any program (see host/README.md, "watch").
  std::unique_ptr<ConfigFileWatch> configWatch;
  if (const std::string configPath = context.expert->ConfigFilePath(); !configPath.empty()) {
    try {
      configWatch = std::make_unique<ConfigFileWatch>(configPath);
    } catch (const HostError& error) {
      // A directory that is not there yet: the expert's notices still come.
      std::cerr << "visasys: " << Visible(error.Line()) << "; only the expert's notices are watched" << std::endl;
    }
  }
  const auto printConfigChanges = [&] {
    std::string problem;
    const std::vector<ConfigChange> changes = configWatch->TakeChanges(&problem);
    const std::lock_guard<std::mutex> hold(printing);
    if (!problem.empty()) std::cerr << "visasys: " << Visible(problem) << std::endl;
    const std::string file = configWatch->path().substr(configWatch->path().rfind('/') + 1);
    for (const ConfigChange& change : changes) {
      if (!out) break;
      if (asJson) {
        out << json{{"time", UtcNowText()}, {"kind", NoticeKindWord(change.kind)}, {"code", change.kind},
                    {"names", {change.name}}, {"file", configWatch->path()}, {"changes", change.details}}
                   .dump()
            << std::endl;
      } else {
        std::string line = UtcNowText() + "  " + NoticeKindWord(change.kind) + "  " + Visible(change.name) + "  " +
                           Visible(file) + ":";
        for (size_t i = 0; i < change.details.size(); ++i) line += (i == 0 ? " " : "; ") + Visible(change.details[i]);
        out << line << std::endl;
      }
    }
    if (!out) outputFailed.Raise();
  };
  IvqSysExpertPlugPlay* plugPlay = context.expert->plugPlay();
  // From the registration to the withdrawal standard output is written only under `printing`:
  // standard error, tied to it, would flush it from this thread unlocked.
  out.flush();
  std::ostream* const tied = std::cerr.tie(nullptr);
  struct Retie {
    std::ostream* stream;
    ~Retie() { std::cerr.tie(stream); }
  } retie{tied};
  Check(plugPlay->SetChangeSink(listener.get()), "registering the change sink");
  std::cerr << "visasys: watching for changes (Ctrl-C to stop)" << std::endl;
  // Standard output is watched too: a pipe whose reader left reports POLLERR (POLLHUP for a
  // terminal that hung up) at once, before any notice has to be written into it.
  const int outputFd = context.output != nullptr ? context.output->fd() : -1;
  struct signalfd_siginfo info {};
  int outputError = 0;
  for (;;) {
    pollfd fds[4] = {{signalFd, POLLIN, 0},
                     {outputFailed.fd(), POLLIN, 0},
                     {configWatch ? configWatch->fd() : -1, POLLIN, 0},
                     {outputFd, 0, 0}};
    const int ready = poll(fds, outputFd >= 0 ? 4 : 3, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      const std::string reason = std::strerror(errno);
      plugPlay->SetChangeSink(nullptr);
      throw HostError(kExitRefused, "waiting for a signal", reason);
    }
    if ((fds[1].revents & POLLIN) != 0 && context.output != nullptr) {
      outputError = context.output->error() != 0 ? context.output->error() : EIO;
      break;
    }
    if ((fds[3].revents & (POLLERR | POLLHUP)) != 0) {
      outputError = EPIPE;
      break;
    }
    if ((fds[3].revents & POLLNVAL) != 0) {
      outputError = EBADF;
      break;
    }
    if ((fds[2].revents & POLLIN) != 0) printConfigChanges();
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t got = read(signalFd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) break;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    const std::string reason = got < 0 ? std::strerror(errno) : "short read";
    plugPlay->SetChangeSink(nullptr);
    throw HostError(kExitRefused, "waiting for a signal", reason);
  }
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  if (outputError != 0) {
    if (outputError == EPIPE) std::cerr << "visasys: stopped watching (standard output closed)" << std::endl;
    throw OutputFailure(outputError);
  }
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped watching (" << strsignal(static_cast<int>(info.ssi_signo)) << ")" << std::endl;
}

}  // namespace visasys
