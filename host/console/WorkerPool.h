// A few threads that run the jobs handed to them. The console has two: the expert's workers
// (HTTP handlers hand their command over and wait for its answer, so the number of concurrent
// expert calls stays small whatever the number of connections, and no expert call ever runs
// on a thread that delivers a change notice) and the transport's handler threads.
// Thread-safety: Run() and Submit() may be called from any thread; Run() not from a worker of
// the same pool.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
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
  // The exception is handed over under a lock and the worker keeps no reference to it, so
  // that it is freed on the caller's thread, never on the worker's while the caller reads it.
  template <typename Task>
  auto Run(Task task) -> decltype(task()) {
    using Result = decltype(task());
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    struct Call {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      std::optional<Stored> value;
      std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    Submit([call, task = std::move(task)]() mutable {
      std::optional<Stored> value;
      std::exception_ptr error;
      try {
        if constexpr (std::is_void_v<Result>) {
          task();
          value = true;
        } else {
          value = task();
        }
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> hold(call->mutex);
        call->value = std::move(value);
        call->error = std::move(error);
        call->finished = true;
      }
      call->done.notify_all();
    });
    std::unique_lock<std::mutex> hold(call->mutex);
    call->done.wait(hold, [&] { return call->finished; });
    if (call->error) {
      std::exception_ptr error = std::move(call->error);
      hold.unlock();
      std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<Result>) return std::move(*call->value);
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
