// The few threads that call the expert for the console. HTTP threads hand their request to
// the pool and wait for its answer; so the number of concurrent expert calls stays small
// whatever the number of connections, and no expert call ever runs on a thread that
// delivers a change notice.
// Thread-safety: Run() may be called from any thread but a worker of the same pool.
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

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  // Runs the tasks still queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker and waits for it; returns its result or rethrows its exception.
  template <typename Task>
  auto Run(Task task) -> decltype(task()) {
    using Result = decltype(task());
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    Post([packaged] { (*packaged)(); });
    return result.get();
  }

 private:
  void Post(std::function<void()> job);
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace visasys::serve
