#include "counting_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The program and the C++ runtime that its code calls. An allocation made on the way through any
// other library (the OpenGL driver, the window system's) is that library's own business.
bool OwnCode(const char* object)
{
    static const char* const own[] = {"libstdc++.so", "libc.so", "libgcc_s.so", "libm.so"};
    for (const char* name : own)
    {
        if (std::strstr(object, name) != nullptr)
        {
            return true;
        }
    }
    return false;
}

bool ForOwnCode()
{
    Dl_info program{};
    static const bool found = dladdr(reinterpret_cast<void*>(&ForOwnCode), &program) != 0;
    static const void* const programBase = found ? program.dli_fbase : nullptr;
    void* frames[48];
    const int depth = backtrace(frames, 48);
    for (int i = 0; i < depth; ++i)
    {
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_fbase != programBase &&
            info.dli_fname != nullptr && !OwnCode(info.dli_fname))
        {
            return false;
        }
    }
    return true;
}

// Whether this allocation, of any form, is the one planned to be refused.
bool RefuseAny()
{
    if (!countingAny.load() || !ForOwnCode())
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
    countedAny = 0;
    refuseAnyAt = n;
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
