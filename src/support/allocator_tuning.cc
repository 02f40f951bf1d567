#include "support/allocator_tuning.h"

#include <malloc.h>

namespace nurlo::AllocatorTuning {

void forServing() {
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace nurlo::AllocatorTuning
