/*
 * Turns the broker's command-line options into session options and carries news from other threads
 * to the command's thread. A listener call becomes a SessionNote, Put queues it under the mutex
 * and raises an eventfd, and Wait polls that eventfd together with the signal descriptor. Wait
 * takes no note itself: after it returns without a signal, the caller calls Take to lower the
 * eventfd and empty the queue.
 */
#include "host/commandline/FleetSession.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstring>  // strsignal

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"

namespace visasys {

void AddBrokerOptions(CLI::App& command, BrokerRequest& request) {
  command.add_option("--broker", request.url, "the broker: mqtt://HOST[:PORT] (1883), or mqtts://HOST[:PORT] (TLS, 8883)")
      ->required()
      ->type_name("URL");
  command.add_option("--ca-file", request.caFile, "mqtts: the CA certificates (PEM) the broker's certificate is checked with")
      ->type_name("FILE");
  command.add_option("--credentials", request.credentialsFile,
                     "log in with the user and password of FILE: lines username=NAME and password=SECRET "
                     "('#' starts a comment line); never on the command line")
      ->type_name("FILE");
}

MqttSession::Options SessionOptions(const BrokerRequest& request) {
  MqttSession::Options options;
  options.broker = ParseBrokerUrl(request.url);
  // A CA file with an unencrypted broker is refused as a usage error, before the credentials file
  // is read, rather than silently ignored.
  if (!request.caFile.empty() && !options.broker.tls) {
    throw HostError(kExitUsage, "--ca-file", "only an mqtts:// broker uses it");
  }
  options.caFile = request.caFile;
  if (!request.credentialsFile.empty()) options.credentials = ReadCredentialsFile(request.credentialsFile);
  return options;
}

SessionInbox::SessionInbox() : wake_(kit::Sys().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) throw HostError(kExitRefused, "creating an eventfd", kit::ErrnoText(errno));
}

void SessionInbox::Put(SessionNote note) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    notes_.push_back(std::move(note));
  }
  // The note is queued before the eventfd is raised, so a thread woken by it finds the note.
  const uint64_t one = 1;
  // A counter that is raised already stays raised (EAGAIN).
  while (kit::Sys().write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::deque<SessionNote> SessionInbox::Take() {
  // The eventfd is lowered before the queue is emptied. In the other order, a note put between the
  // two steps would lose its wake-up and lie there until the next one. This way the worst case is
  // a wake-up that finds an empty queue.
  uint64_t count = 0;
  while (kit::Sys().read(wake_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::deque<SessionNote> notes;
  const std::lock_guard<std::mutex> hold(mutex_);
  notes.swap(notes_);
  return notes;
}

namespace {

SessionNote Note(SessionNote::Kind kind, std::string text = {}) {
  SessionNote note;
  note.kind = kind;
  note.text = std::move(text);
  return note;
}

}  // namespace

// The callbacks hold a plain pointer to this inbox, so it must outlive whatever calls them.
MqttSession::Listener SessionInbox::Listener() {
  using Kind = SessionNote::Kind;
  MqttSession::Listener listener;
  listener.connected = [this](uint64_t generation) {
    SessionNote note;
    note.kind = Kind::kConnected;
    note.generation = generation;
    Put(std::move(note));
  };
  listener.subscribed = [this] { Put(Note(Kind::kSubscribed)); };
  listener.acknowledged = [this] { Put(Note(Kind::kAcknowledged)); };
  listener.message = [this](const std::string& topic, std::string payload, bool retained) {
    SessionNote note;
    note.kind = Kind::kMessage;
    note.text = topic;
    note.payload = std::move(payload);
    note.retained = retained;
    Put(std::move(note));
  };
  listener.lost = [this](const std::string& why) { Put(Note(Kind::kLost, why)); };
  listener.refused = [this](const std::string& why) { Put(Note(Kind::kRefused, why)); };
  return listener;
}

std::optional<std::string> SessionInbox::Wait(int signalFd, std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{signalFd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  const int ready = kit::Sys().poll(fds, 2, timeout ? static_cast<int>(std::max<int64_t>(0, timeout->count())) : -1);
  if (ready < 0 && errno != EINTR) throw HostError(kExitRefused, "waiting for the broker", kit::ErrnoText(errno));
  // A timeout, an interrupted poll and a waiting note all give nothing. When a signal and a note
  // are both there, the signal wins and the note stays queued.
  if (ready <= 0 || (fds[0].revents & POLLIN) == 0) return std::nullopt;
  struct signalfd_siginfo info {};
  const ssize_t got = kit::Sys().read(signalFd, &info, sizeof info);
  if (got == static_cast<ssize_t>(sizeof info)) return std::string(strsignal(static_cast<int>(info.ssi_signo)));
  // The signal was gone before the read, or the read was interrupted: the caller simply waits
  // again.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  throw HostError(kExitRefused, "waiting for a signal", got < 0 ? kit::ErrnoText(errno) : "short read");
}

}  // namespace visasys
