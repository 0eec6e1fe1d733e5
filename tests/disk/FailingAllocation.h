#pragma once
// Lets a test make one allocation fail: the disk test program replaces the
// global operator new, and the next allocation of exactly the armed size
// throws std::bad_alloc (the nothrow form answers null). One thread only.
#include <cstddef>

namespace disktest {

void FailNextAllocationOf(size_t bytes);
// True while the armed allocation has not happened yet.
bool AllocationFailureArmed();

}  // namespace disktest
