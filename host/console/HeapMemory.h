// How the console keeps its heap from growing with every large answer (glibc's allocator;
// with another allocator, a sanitizer's among them, both are no-ops).
//
// glibc gives each thread that allocates an arena of its own, up to eight per core, and an
// arena keeps what was freed in it for its own thread's next allocations. The console's
// handler and expert threads each build and free documents of megabytes (an item list of
// 10,000 items is 2 MB of text and several times that as JSON), so every one of some twenty
// threads came to hold its own high-water mark, and lists in parallel multiplied the heap.
// Two arenas bound that; the small allocations of the threads that share them are taken from
// the threads' own caches, and the expert's three workers are the console's bottleneck anyway.
//
// Thread-safety: LimitArenas() before the console's threads start; ReturnFreedMemory() from
// any thread.
#pragma once

#include <cstddef>

namespace visasys::serve {

// An answer at least this large is followed by ReturnFreedMemory() once it is sent.
constexpr size_t kLargeAnswerBytes = 256 * 1024;

// Bounds glibc's arenas to two; false (and nothing changed) when the allocator refuses.
bool LimitArenas();

// Gives the pages that are free in every arena back to the system: a large answer's documents
// leave freed memory scattered between live blocks, which the allocator would not return
// itself (it only trims the top of a heap).
void ReturnFreedMemory();

}  // namespace visasys::serve
