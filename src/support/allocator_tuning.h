// Tunes the C library's allocator for a server answering many similar
// requests, once at start-up before any thread exists.
#pragma once

namespace nurlo::AllocatorTuning {

// By default glibc hands the free top of a heap back to the kernel as soon as
// 128 KiB of it are free, and maps blocks over 128 KiB on their own: a
// tools/list answer then returns its pages on every request and faults them in
// again on the next, which cost more than building the answer. Keeping up to
// 4 MiB free at a heap's top and serving blocks up to 4 MiB from the heap
// removes that, and keeps no more than that in each heap once a flood of
// large answers has been let go.
// Each heap (arena) keeps its own free memory, and glibc makes up to eight
// per processor: what a call freed on one thread then serves no other
// thread's allocation, and a few large calls leave the process hundreds of
// megabytes above what it holds. Eight arenas bound how far apart freed
// memory lies at no cost worth measuring to small calls, and AllocatorTrim
// gives it back once a large call has ended.
void forServing();

}  // namespace nurlo::AllocatorTuning
