// RunBounded: calls work(0) ... work(count - 1), at most `parallel` at a time, each index
// once, on threads of its own, and returns when every call has returned. So one slow call
// holds up only its own thread, never the others' queue.
//
// REQUIRES: work does not throw (a throw would end the process: it runs on a thread of its
// own) and may run on any thread. Thread-safety: RunBounded itself may be called from any
// thread; all threads it starts are joined before it returns.
#pragma once

#include <cstddef>
#include <functional>

namespace identify {

void RunBounded(size_t count, size_t parallel, const std::function<void(size_t)>& work);

}  // namespace identify
