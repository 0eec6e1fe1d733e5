// The disk test program's operator new: malloc, except for the one allocation
// a test armed to fail.
#include "tests/disk/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_failSize{0};
}  // namespace

namespace disktest {

void FailNextAllocationOf(size_t bytes) {
    g_failSize.store(bytes);
}

bool AllocationFailureArmed() {
    return g_failSize.load() != 0;
}

}  // namespace disktest

void* operator new(std::size_t size) {
    size_t armed = g_failSize.load(std::memory_order_relaxed);
    if (armed != 0 && size == armed && g_failSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
