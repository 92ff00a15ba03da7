#include "refusing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
std::atomic<int> refuseAt{0};
std::atomic<int> counted{0};
std::atomic<bool> refused{false};

// The program and the C++ runtime that its code calls. An allocation made on the way through any
// other library (the OpenGL driver, the window system's) is that library's own business: it is
// neither counted nor refused.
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

// Null when this allocation is the one to refuse; every block comes from malloc, so that every
// form of delete can give it back there.
void* Allocate(std::size_t size) noexcept
{
    if (!ForOwnCode())
    {
        return std::malloc(size == 0 ? 1 : size);
    }
    const int n = ++counted;
    if (n == refuseAt.load())
    {
        refused = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size)
{
    void* memory = Allocate(size);
    if (memory == nullptr)
    {
        throw std::bad_alloc();
    }
    return memory;
}
} // namespace

namespace refusing_allocator
{
void RefuseNth(int n)
{
    counted = 0;
    refused = false;
    refuseAt = n;
}

bool Refused()
{
    return refused;
}

int Count()
{
    return counted;
}
} // namespace refusing_allocator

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
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
