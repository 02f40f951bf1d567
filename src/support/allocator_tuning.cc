#include "support/allocator_tuning.h"

#include <malloc.h>

namespace nurlo::AllocatorTuning {

void forServing() {
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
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
