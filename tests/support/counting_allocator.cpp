#include "counting_allocator.h"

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
    void* memory = Allocate(size, plainTag);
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
