#include "support/allocator_tuning.h"

#include <malloc.h>

namespace nurlo::AllocatorTuning {

void forServing() {
  // Each heap but the main one gives back the free top it holds only while
  // freeing, and only once that reaches this threshold; malloc_trim never
  // shrinks them. Their heaps are at most 64 MiB, so a threshold that large
  // kept each one's top for good: 3,200 connections with 400 kB answers left
  // the process some 130 MB above idle once they had closed. At 4 MiB it
  // comes back to idle, and tools/list with 32 clients serves as many
  // requests per second, its answers far below it.
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Fewer arenas make the HTTP host's threads queue for their locks; more
  // keep more freed memory apart. Against glibc's default, with 32 clients on
  // tools/list, two served 0.68 of the requests per second, four 0.75 and
  // eight 0.98 (medians of interleaved pairs). Through three bursts of large
  // calls, with AllocatorTrim giving back what they freed, the process peaked
  // near 400 MB with eight and near 490 MB with the default, past 512 MB in
  // some runs. A number, not one per processor: the bound on memory does not
  // grow with the processors.
  ::mallopt(M_ARENA_MAX, 8);
}

}  // namespace nurlo::AllocatorTuning
