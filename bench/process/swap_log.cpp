// Loaded as an audit library (LD_AUDIT) into a program under measurement: every binding to SDL2's
// SDL_GL_SwapWindow, whether linked or looked up with dlsym, is pointed at a wrapper, and every
// call of it that returns writes the monotonic time in nanoseconds (8 bytes) to the descriptor
// named by OMBRIX_SWAP_LOG_FD. The descriptor does not block: a reader that falls behind loses
// stamps, never stalls the program.
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using SwapWindow = void (*)(void*);
SwapWindow realSwap = nullptr;

int LogDescriptor()
{
    static const int descriptor = []
    {
        const char* named = std::getenv("OMBRIX_SWAP_LOG_FD");
        const int fd = named != nullptr ? std::atoi(named) : -1;
        if (fd >= 0)
        {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        return fd;
    }();
    return descriptor;
}

void LoggedSwap(void* window)
{
    realSwap(window);
    const int fd = LogDescriptor();
    if (fd >= 0)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t stamp = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
        [[maybe_unused]] const ssize_t written = write(fd, &stamp, sizeof(stamp));
    }
}
} // namespace

extern "C" unsigned int la_version(unsigned int)
{
    return LAV_CURRENT;
}

// Bindings are reported only towards SDL2, from every object.
extern "C" unsigned int la_objopen(link_map* object, Lmid_t, uintptr_t*)
{
    const bool sdl = object->l_name != nullptr && std::strstr(object->l_name, "libSDL2") != nullptr;
    return LA_FLG_BINDFROM | (sdl ? unsigned(LA_FLG_BINDTO) : 0u);
}

extern "C" uintptr_t la_symbind64(Elf64_Sym* symbol, unsigned int, uintptr_t*, uintptr_t*,
                                  unsigned int*, const char* name)
{
    if (std::strcmp(name, "SDL_GL_SwapWindow") != 0)
    {
        return symbol->st_value;
    }
    realSwap = reinterpret_cast<SwapWindow>(symbol->st_value);
    return reinterpret_cast<uintptr_t>(&LoggedSwap);
}
