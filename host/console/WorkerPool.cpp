/*
 * Workers sleep on one condition variable and take jobs from the front of a shared queue; mutex_
 * guards both the queue and the stop flag.
 */
#include "host/console/WorkerPool.h"

namespace visasys::serve {

WorkerPool::WorkerPool(size_t threads, const ThreadStart& start) {
  // With room reserved, push_back cannot fail once a thread has started; destroying a joinable
  // std::thread would end the process.
  threads_.reserve(threads);
  try {
    for (size_t i = 0; i < threads; ++i) {
      threads_.push_back(start ? start([this] { Work(); }) : std::thread([this] { Work(); }));
    }
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    StopAndJoin();
    throw;
  }
}

WorkerPool::~WorkerPool() { StopAndJoin(); }

void WorkerPool::StopAndJoin() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping_ is set; jobs still queued at the stop are run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so other workers can take jobs and this one may call Submit().
    job();
  }
}

}  // namespace visasys::serve
