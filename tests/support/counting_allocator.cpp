#include "counting_allocator.h"
#include "own_code.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// Every block starts with a header that says whether a nothrow allocation made it, so that any
// form of delete can count it back; all of them come from malloc, so that the pairs match.
namespace
{
constexpr std::size_t headerSize = alignof(std::max_align_t);
constexpr uint32_t nothrowTag = 0x4e54484eu;
constexpr uint32_t plainTag = 0x504c4e54u;

std::atomic<int> refuseAt{0};
std::atomic<std::size_t> refuseSize{0};
std::atomic<int> counted{0};
std::atomic<std::size_t> refusedSize{0};
std::atomic<int> live{0};

// Refusals of any form, for the program's own code only.
std::atomic<bool> countingAny{false};
std::atomic<int> refuseAnyAt{0};
std::atomic<int> countedAny{0};
// What a child forked from now on refuses, counted from its fork.
std::atomic<int> refuseInChildAt{0};

// A forked child (the shader compiler's helper) is a program of its own: it refuses only what was
// planned for it, never what its parent had left to refuse.
void AfterForkInChild()
{
    countedAny = 0;
    refuseAnyAt = refuseInChildAt.load();
    refuseInChildAt = 0;
    // Counting costs a walk of the stack per allocation: a child with nothing to refuse is spared.
    countingAny = countingAny && refuseAnyAt != 0;
}

[[maybe_unused]] const bool childPlanned = pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;

// Whether this allocation, of any form, is the one planned to be refused.
bool RefuseAny()
{
    if (!countingAny.load() || !own_code::ForOwnCode())
    {
        return false;
    }
    return ++countedAny == refuseAnyAt.load();
}

void* Allocate(std::size_t size, uint32_t tag)
{
    unsigned char* block = static_cast<unsigned char*>(std::malloc(headerSize + size));
    if (block == nullptr)
    {
        return nullptr;
    }
    *reinterpret_cast<uint32_t*>(block) = tag;
    if (tag == nothrowTag)
    {
        ++live;
    }
    return block + headerSize;
}

void* AllocateNothrow(std::size_t size)
{
    if (RefuseAny())
    {
        return nullptr;
    }
    const int n = ++counted;
    std::size_t sized = size;
    if (n == refuseAt.load() || (size != 0 && refuseSize.compare_exchange_strong(sized, 0)))
    {
        refusedSize = size;
        return nullptr;
    }
    return Allocate(size, nothrowTag);
}

void* AllocateOrThrow(std::size_t size)
{
    void* memory = RefuseAny() ? nullptr : Allocate(size, plainTag);
    if (memory == nullptr)
    {
        throw std::bad_alloc();
    }
    return memory;
}

void Free(void* memory)
{
    if (memory == nullptr)
    {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(memory) - headerSize;
    if (*reinterpret_cast<uint32_t*>(block) == nothrowTag)
    {
        --live;
    }
    std::free(block);
}
} // namespace

namespace counting_allocator
{
void RefuseNthOfAny(int n)
{
    own_code::PlanFrom(__builtin_frame_address(0));
    countedAny = 0;
    refuseAnyAt = n;
    refuseInChildAt = 0;
    countingAny = true;
}

void RefuseNthOfAnyInChild(int n)
{
    own_code::PlanFrom(__builtin_frame_address(0));
    countedAny = 0;
    refuseAnyAt = 0;
    refuseInChildAt = n;
    countingAny = true;
}

int CountedOfAny()
{
    return countedAny;
}

void RefuseNth(int n)
{
    counted = 0;
    refusedSize = 0;
    refuseSize = 0;
    refuseAt = n;
}

void RefuseSized(std::size_t size)
{
    counted = 0;
    refusedSize = 0;
    refuseAt = 0;
    refuseSize = size;
}

std::size_t RefusedSize()
{
    return refusedSize;
}

int Live()
{
    return live;
}
} // namespace counting_allocator

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size);
}

void operator delete(void* memory) noexcept
{
    Free(memory);
}

void operator delete[](void* memory) noexcept
{
    Free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    Free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    Free(memory);
}

// What a nothrow new gives back when the constructor throws.
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    Free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    Free(memory);
}
