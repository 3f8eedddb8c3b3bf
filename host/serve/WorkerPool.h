// A few threads that run the jobs handed to them. The console has two: the expert's workers
// (HTTP handlers hand their command over and wait for its answer, so the number of concurrent
// expert calls stays small whatever the number of connections, and no expert call ever runs
// on a thread that delivers a change notice) and the transport's handler threads.
// Thread-safety: Run() and Submit() may be called from any thread; Run() not from a worker of
// the same pool.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace visasys::serve {

// Starts a thread running the function (std::thread by default); a seam for the tests of a
// failure to start one. Throws std::system_error as std::thread does.
using ThreadStart = std::function<std::thread(std::function<void()>)>;

class WorkerPool {
 public:
  // Throws std::system_error when a thread cannot be started; those started are joined first.
  explicit WorkerPool(size_t threads, const ThreadStart& start = {});
  // Runs the jobs still queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker and waits for it; returns its result or rethrows its exception.
  template <typename Task>
  auto Run(Task task) -> decltype(task()) {
    using Result = decltype(task());
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    Submit([packaged] { (*packaged)(); });
    return result.get();
  }

  // Queues `job` and returns at once. REQUIRES: `job` does not throw.
  void Submit(std::function<void()> job);

 private:
  void Work();
  void StopAndJoin();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace visasys::serve
