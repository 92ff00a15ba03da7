// Whether an allocation is made for the program's own code: every frame on its stack lies in the
// program or in the C++ runtime that its code calls, none in another library.
#include "own_code.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
// The program and the C++ runtime that its code calls. An allocation made on the way through any
// other library (the OpenGL driver, the window system's) is that library's own business.
bool OwnLibrary(const char* object)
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

// The loaded objects' code, by address range, read once and again only when a return address
// lies outside every range known (a library loaded since). Looking a frame up by symbol (dladdr)
// searches the whole symbol table of its library, which for the large libraries of a driver made
// every allocation cost more than the work around it. Entries are only ever added, each before the
// count that shows it, so that any thread can read while one adds; a child forked while another
// thread was adding finds the lock taken and looks its frames up by symbol.
struct CodeRange
{
    std::uintptr_t start;
    std::uintptr_t end;
    bool own;
};
constexpr int mostRanges = 1024;
CodeRange ranges[mostRanges];
std::atomic<int> rangeCount{0};
std::mutex addingRanges;

int AddRanges(dl_phdr_info* info, std::size_t, void* program)
{
    const bool own = info->dlpi_addr == reinterpret_cast<std::uintptr_t>(program) ||
                     info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' ||
                     OwnLibrary(info->dlpi_name);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
        {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = start + segment.p_memsz;
        const int count = rangeCount.load(std::memory_order_relaxed);
        bool known = false;
        for (int k = 0; k < count && !known; ++k)
        {
            known = ranges[k].start == start && ranges[k].end == end && ranges[k].own == own;
        }
        if (!known && count < mostRanges)
        {
            ranges[count] = {start, end, own};
            rangeCount.store(count + 1, std::memory_order_release);
        }
    }
    return 0;
}

// 1 for the program's own code, 0 for another library's, -1 when no range holds the address.
int OwnRange(std::uintptr_t address)
{
    // Most frames lie where the one before did: that range is tried first.
    static thread_local int lastFound = -1;
    const int count = rangeCount.load(std::memory_order_acquire);
    if (lastFound >= 0 && lastFound < count && address >= ranges[lastFound].start &&
        address < ranges[lastFound].end)
    {
        return ranges[lastFound].own ? 1 : 0;
    }
    // The latest first: a library loaded where an unloaded one was is found as itself.
    for (int k = count - 1; k >= 0; --k)
    {
        if (address >= ranges[k].start && address < ranges[k].end)
        {
            lastFound = k;
            return ranges[k].own ? 1 : 0;
        }
    }
    return -1;
}

// The shader compiler's libraries (glslang, SPIRV-Cross) come from static archives, so their code
// lies inside the program; their allocations are theirs as a shared library's are. Their functions
// are found by name in the program's symbol table, read once before the first refusal is planned.
struct CodeSpan
{
    std::uintptr_t start;
    std::uintptr_t end;
};
constexpr int mostLibrarySpans = 65536;
CodeSpan librarySpans[mostLibrarySpans];
int librarySpanCount = 0;
std::atomic<bool> librarySpansRead{false};

bool LinkedLibraryFunction(const char* name)
{
    static const char* const namespaces[] = {"_ZN11spirv_cross", "_ZNK11spirv_cross", "_ZN7glslang",
                                             "_ZNK7glslang",     "_ZN3spv",           "_ZNK3spv"};
    for (const char* prefix : namespaces)
    {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
        {
            return true;
        }
    }
    return false;
}

void ReadLibrarySpans(std::uintptr_t programBase)
{
    const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (file < 0 || fstat(file, &info) != 0)
    {
        if (file >= 0)
        {
            close(file);
        }
        return;
    }
    const std::size_t size = std::size_t(info.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    close(file);
    if (mapped == MAP_FAILED)
    {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(bytes);
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i)
    {
        if (sections[i].sh_type != SHT_SYMTAB)
        {
            continue;
        }
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(bytes + sections[i].sh_offset);
        const char* names =
            reinterpret_cast<const char*>(bytes + sections[sections[i].sh_link].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
        for (std::size_t k = 0; k < count && librarySpanCount < mostLibrarySpans; ++k)
        {
            const ElfW(Sym)& symbol = symbols[k];
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_size > 0 &&
                LinkedLibraryFunction(names + symbol.st_name))
            {
                const std::uintptr_t start = programBase + symbol.st_value;
                librarySpans[librarySpanCount++] = {start, start + symbol.st_size};
            }
        }
    }
    munmap(mapped, size);
    std::sort(librarySpans, librarySpans + librarySpanCount,
              [](const CodeSpan& a, const CodeSpan& b) { return a.start < b.start; });
}

bool InLinkedLibrary(std::uintptr_t address)
{
    if (!librarySpansRead.load(std::memory_order_acquire))
    {
        return false;
    }
    const CodeSpan* after = std::upper_bound(librarySpans, librarySpans + librarySpanCount, address,
                                             [](std::uintptr_t value, const CodeSpan& span)
                                             { return value < span.start; });
    return after != librarySpans && address < (after - 1)->end;
}

bool OwnFrame(void* frame, const void* programBase)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(frame);
    if (InLinkedLibrary(address))
    {
        return false;
    }
    int own = OwnRange(address);
    if (own < 0 && addingRanges.try_lock())
    {
        dl_iterate_phdr(AddRanges, const_cast<void*>(programBase));
        addingRanges.unlock();
        own = OwnRange(address);
    }
    if (own >= 0)
    {
        return own == 1;
    }
    Dl_info info{};
    return dladdr(frame, &info) == 0 || info.dli_fbase == programBase ||
           info.dli_fname == nullptr || OwnLibrary(info.dli_fname);
}

// The thread that planned the refusals, and where its stack stood then: the frames above that
// point (the test and its framework) are the program's own, and are not unwound.
std::atomic<pthread_t> planningThread{};
std::atomic<std::uintptr_t> planningStack{0};

struct Walk
{
    const void* programBase;
    std::uintptr_t stopAbove; // 0: the whole stack
    int frames;
    bool own;
};

_Unwind_Reason_Code CheckFrame(_Unwind_Context* context, void* state)
{
    Walk& walk = *static_cast<Walk*>(state);
    if (++walk.frames > 48 || (walk.stopAbove != 0 && _Unwind_GetCFA(context) > walk.stopAbove))
    {
        return _URC_END_OF_STACK;
    }
    if (!OwnFrame(reinterpret_cast<void*>(_Unwind_GetIP(context)), walk.programBase))
    {
        walk.own = false;
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

const void* ProgramBase()
{
    Dl_info program{};
    static const bool found = dladdr(reinterpret_cast<void*>(&ProgramBase), &program) != 0;
    static const void* const programBase = found ? program.dli_fbase : nullptr;
    return programBase;
}

} // namespace

namespace own_code
{
void PlanFrom(const void* stack)
{
    static std::once_flag read;
    std::call_once(read,
                   []
                   {
                       ReadLibrarySpans(reinterpret_cast<std::uintptr_t>(ProgramBase()));
                       librarySpansRead.store(true, std::memory_order_release);
                   });
    planningThread = pthread_self();
    planningStack = reinterpret_cast<std::uintptr_t>(stack);
}

bool ForOwnCode()
{
    const void* const programBase = ProgramBase();
    const bool planner = pthread_equal(planningThread.load(), pthread_self()) != 0;
    Walk walk{programBase, planner ? planningStack.load() : 0, 0, true};
    _Unwind_Backtrace(CheckFrame, &walk);
    return walk.own;
}
} // namespace own_code
