#include "tools/identify/BoundedParallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace identify {

void RunBounded(size_t count, size_t parallel, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t index = next++; index < count; index = next++) work(index);
  };
  const size_t threads = std::min(count, std::max<size_t>(parallel, 1));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // The calling thread is one of the workers: a pass of one resource starts no thread.
  // A thread that cannot be made leaves its share to the others.
  for (size_t i = 1; i < threads; ++i) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace identify
