// zu-siminstr's one thread: a poll loop over the descriptors of its endpoints and those
// libtirpc's RPC services keep (svc_pollfd), until a stop descriptor (the signalfd of
// SIGTERM and SIGINT) becomes readable.
//
// Thread-safety: one thread; handlers may watch and unwatch descriptors, their own included.
#pragma once
#include <poll.h>

#include <functional>
#include <map>

namespace siminstr {

class EventLoop {
 public:
  using Handler = std::function<void(short revents)>;

  void Watch(int fd, short events, Handler handler);
  void Unwatch(int fd);
  // Returns 0 when stopFd became readable, 1 when poll failed (reported on err).
  int Run(int stopFd);

 private:
  struct Watched {
    short events;
    Handler handler;
    unsigned generation;  // tells a descriptor number reused within one round from the old one
  };
  std::map<int, Watched> watched_;
  unsigned generation_ = 0;
};

}  // namespace siminstr
