/*
 * Runs the handlers of ready descriptors one after another on the calling thread. Each round
 * rebuilds the poll list from libtirpc's table and watched_, so changes made by handlers count
 * from the next round.
 */
#include "tools/siminstr/EventLoop.h"

#include <rpc/rpc.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kit/ErrnoText.h"

namespace siminstr {

void EventLoop::Watch(int fd, short events, Handler handler) {
  // Watching a descriptor again replaces its entry under a new generation. Its event still pending
  // in this round is then skipped, and poll reports it again if it still holds.
  watched_[fd] = Watched{events, std::move(handler), ++generation_};
}

void EventLoop::Unwatch(int fd) { watched_.erase(fd); }

int EventLoop::Run(int stopFd) {
  for (;;) {
    // libtirpc's descriptors first, laid out as svc_getreq_poll expects them.
    const int rpcCount = svc_max_pollfd;
    std::vector<pollfd> fds(svc_pollfd, svc_pollfd + rpcCount);
    fds.push_back({stopFd, POLLIN, 0});
    std::vector<std::pair<int, unsigned>> ours;
    for (const auto& [fd, entry] : watched_) {
      fds.push_back({fd, entry.events, 0});
      ours.emplace_back(fd, entry.generation);
    }
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      std::fprintf(stderr, "zu-siminstr: poll failed: %s\n", kit::ErrnoText(errno).c_str());
      return 1;
    }
    if (fds[rpcCount].revents != 0) return 0;
    int rpcReady = 0;
    for (int i = 0; i < rpcCount; ++i) {
      if (fds[i].revents != 0) ++rpcReady;
    }
    // The count covers libtirpc's descriptors only, since it tells svc_getreq_poll how many ready
    // ones to look for.
    if (rpcReady > 0) svc_getreq_poll(fds.data(), rpcReady);
    for (size_t i = 0; i < ours.size(); ++i) {
      // With 3 RPC descriptors, stopFd is at index 3 and ours begin at 4.
      const pollfd& p = fds[static_cast<size_t>(rpcCount) + 1 + i];
      if (p.revents == 0) continue;
      auto found = watched_.find(ours[i].first);
      // Unwatched (or closed and reused) by an earlier handler of this round.
      if (found == watched_.end() || found->second.generation != ours[i].second) continue;
      Handler handler = found->second.handler;  // the handler may unwatch itself
      handler(p.revents);
    }
  }
}

}  // namespace siminstr
