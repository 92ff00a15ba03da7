/*
 * Replaces the global operator new and delete for the whole program that links it. The nothrow
 * forms go through Allocate, which counts its calls and returns null at the chosen one, while the
 * throwing forms go straight to malloc and are neither counted nor made to fail. FailNth restarts
 * the count, so call it right before the code under test.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<int> failAt{0};
std::atomic<int> count{0};
std::atomic<std::size_t> failedSize{0};

void* Allocate(std::size_t size)
{
    const int n = ++count;
    // With failAt at 2 the first call succeeds, the second returns null and the third succeeds
    // again.
    if (n == failAt.load())
    {
        failedSize = size;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

namespace failing_allocator
{
void FailNth(int n)
{
    count = 0;
    failedSize = 0;
    failAt = n;
}

int Count()
{
    return count;
}

std::size_t FailedSize()
{
    return failedSize;
}
} // namespace failing_allocator

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

// Memory from the nothrow forms comes from malloc, so every delete must give it back there.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
