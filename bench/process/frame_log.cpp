// Loaded as an audit library (LD_AUDIT) into a program under measurement: every binding to
// SDL2's SDL_GL_SwapWindow, whether linked or looked up with dlsym, is pointed at a wrapper, and
// every call of it that returns writes one FrameRecord to the descriptor named by
// OMBRIX_FRAME_LOG_FD: the monotonic time, the processor time of the thread that presents, and
// the OpenGL calls made so far. OpenGL functions are counted whether the program links them or
// asks glXGetProcAddress(ARB) for them (as SDL_GL_GetProcAddress does); a function missing from
// the list below is handed out uncounted and named on standard error. The descriptor does not
// block: a reader that falls behind loses records, never stalls the program.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include "frame_record.h"

#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// The OpenGL 3.3 functions that the client's stand-in and the bare program call.
#define COUNTED_GL_FUNCTIONS(X)                                                                    \
    X(glActiveTexture)                                                                             \
    X(glAttachShader)                                                                              \
    X(glBindAttribLocation)                                                                        \
    X(glBindBuffer)                                                                                \
    X(glBindBufferBase)                                                                            \
    X(glBindFramebuffer)                                                                           \
    X(glBindSampler)                                                                               \
    X(glBindTexture)                                                                               \
    X(glBindVertexArray)                                                                           \
    X(glBlitFramebuffer)                                                                           \
    X(glBufferData)                                                                                \
    X(glBufferSubData)                                                                             \
    X(glCheckFramebufferStatus)                                                                    \
    X(glClear)                                                                                     \
    X(glClearBufferfi)                                                                             \
    X(glClearBufferfv)                                                                             \
    X(glClearBufferiv)                                                                             \
    X(glClearColor)                                                                                \
    X(glClearDepth)                                                                                \
    X(glClearStencil)                                                                              \
    X(glClientWaitSync)                                                                            \
    X(glCompileShader)                                                                             \
    X(glCreateProgram)                                                                             \
    X(glCreateShader)                                                                              \
    X(glCullFace)                                                                                  \
    X(glDeleteBuffers)                                                                             \
    X(glDeleteFramebuffers)                                                                        \
    X(glDeleteProgram)                                                                             \
    X(glDeleteSamplers)                                                                            \
    X(glDeleteShader)                                                                              \
    X(glDeleteSync)                                                                                \
    X(glDeleteTextures)                                                                            \
    X(glDeleteVertexArrays)                                                                        \
    X(glDepthFunc)                                                                                 \
    X(glDepthMask)                                                                                 \
    X(glDepthRange)                                                                                \
    X(glDisable)                                                                                   \
    X(glDisableVertexAttribArray)                                                                  \
    X(glDrawArrays)                                                                                \
    X(glDrawBuffer)                                                                                \
    X(glDrawElements)                                                                              \
    X(glDrawElementsBaseVertex)                                                                    \
    X(glEnable)                                                                                    \
    X(glEnableVertexAttribArray)                                                                   \
    X(glFenceSync)                                                                                 \
    X(glFinish)                                                                                    \
    X(glFramebufferTexture2D)                                                                      \
    X(glFrontFace)                                                                                 \
    X(glGenBuffers)                                                                                \
    X(glGenFramebuffers)                                                                           \
    X(glGenSamplers)                                                                               \
    X(glGenTextures)                                                                               \
    X(glGenVertexArrays)                                                                           \
    X(glGetError)                                                                                  \
    X(glGetIntegerv)                                                                               \
    X(glGetProgramInfoLog)                                                                         \
    X(glGetProgramiv)                                                                              \
    X(glGetShaderInfoLog)                                                                          \
    X(glGetShaderiv)                                                                               \
    X(glGetString)                                                                                 \
    X(glGetStringi)                                                                                \
    X(glGetUniformBlockIndex)                                                                      \
    X(glGetUniformLocation)                                                                        \
    X(glIsProgram)                                                                                 \
    X(glIsSampler)                                                                                 \
    X(glLinkProgram)                                                                               \
    X(glMapBufferRange)                                                                            \
    X(glPixelStorei)                                                                               \
    X(glPolygonMode)                                                                               \
    X(glPolygonOffset)                                                                             \
    X(glReadBuffer)                                                                                \
    X(glReadPixels)                                                                                \
    X(glSamplerParameteri)                                                                         \
    X(glShaderSource)                                                                              \
    X(glStencilFuncSeparate)                                                                       \
    X(glStencilMask)                                                                               \
    X(glStencilOpSeparate)                                                                         \
    X(glTexImage2D)                                                                                \
    X(glTexParameteri)                                                                             \
    X(glUniform1i)                                                                                 \
    X(glUniform4fv)                                                                                \
    X(glUniformBlockBinding)                                                                       \
    X(glUniformMatrix4fv)                                                                          \
    X(glUnmapBuffer)                                                                               \
    X(glUseProgram)                                                                                \
    X(glVertexAttrib4f)                                                                            \
    X(glVertexAttribPointer)                                                                       \
    X(glViewport)

namespace
{
// A running total shared by every wrapper and never set back, so the reader gets one frame's count
// by subtracting successive records: totals of 5000 and 5120 mean 120 calls. When a record is lost
// its calls are not; they appear in the next difference.
uint64_t glCalls = 0;

// A counting stand-in for one OpenGL function, of that function's own type, calling the real
// one through the pointer `real`.
template <auto* real> struct Counted;
// The partial specialization takes the result and argument types out of the pointer's own type, so
// the wrapper has the signature its callers expect. Because the pointer itself is the template
// argument, each listed name gets a separate Call with nothing to look up at run time; the pointer
// must have static storage for that.
template <class Result, class... Arguments, Result (**real)(Arguments...)> struct Counted<real>
{
    static Result APIENTRY Call(Arguments... arguments)
    {
        // The count comes first because the forwarded call is itself the return expression, a form
        // that also compiles for functions returning void.
        ++glCalls;
        return (*real)(arguments...);
    }
};

// One slot per listed name, null until Counting fills it. decltype takes the type from the
// header's prototype without evaluating the name, so the slots need no link to an OpenGL library.
// A name added to the list must be declared in glcorearb.h, or this line does not compile.
#define DECLARE_REAL(name) decltype(&name) real_##name = nullptr;
COUNTED_GL_FUNCTIONS(DECLARE_REAL)
#undef DECLARE_REAL

// The counting function for the real one, or null for a name off the list.
uintptr_t Counting(const char* name, uintptr_t function)
{
    // A lookup that found nothing stays null, so a program that tests for a missing function still
    // sees it missing. A wrapper returned here would look usable and then call through a null
    // pointer.
    if (function == 0)
    {
        return 0;
    }
// Expands to one comparison per listed name, made when a symbol is bound or looked up, not on each
// call. For glClear found at address A, real_glClear becomes A and the caller receives the Call
// that reads real_glClear; storing first means the wrapper has its target before anyone can call
// it. Each name has a single slot, so a later lookup that finds another address also redirects the
// wrappers handed out earlier.
#define WRAP(glName)                                                                               \
    if (std::strcmp(name, #glName) == 0)                                                           \
    {                                                                                              \
        real_##glName = reinterpret_cast<decltype(&glName)>(function);                             \
        return reinterpret_cast<uintptr_t>(&Counted<&real_##glName>::Call);                        \
    }
    COUNTED_GL_FUNCTIONS(WRAP)
#undef WRAP
    std::fprintf(stderr, "frame log: %s is not counted\n", name);
    return function;
}

using GetProcAddress = void* (*)(const GLubyte*);
// The two lookup functions are bound separately and may have different addresses, so each has its
// own slot and its own wrapper. la_symbind64 fills a slot before it returns the matching wrapper.
GetProcAddress realGetProcAddress = nullptr;
GetProcAddress realGetProcAddressArb = nullptr;

// The real lookup runs first, and its answer decides what can be wrapped. A name such as
// glXSwapBuffers belongs to GLX, not to OpenGL proper, and goes back untouched, as does a name
// without the gl prefix; glClear goes on to Counting. Without the glX test, such names would be
// reported as uncounted OpenGL functions.
void* CountingGetProcAddress(GetProcAddress real, const GLubyte* name)
{
    const uintptr_t function = reinterpret_cast<uintptr_t>(real(name));
    const char* text = reinterpret_cast<const char*>(name);
    if (std::strncmp(text, "gl", 2) != 0 || std::strncmp(text, "glX", 3) == 0)
    {
        return reinterpret_cast<void*>(function);
    }
    return reinterpret_cast<void*>(Counting(text, function));
}

// Callers expect the plain one-argument signature, so the choice of the real function cannot be a
// parameter and needs one wrapper for each.
void* LoggedGetProcAddress(const GLubyte* name)
{
    return CountingGetProcAddress(realGetProcAddress, name);
}

void* LoggedGetProcAddressArb(const GLubyte* name)
{
    return CountingGetProcAddress(realGetProcAddressArb, name);
}

using SwapWindow = void (*)(void*);
// The window is only passed through, so a void pointer does for its type and no SDL header is
// needed. Set in la_symbind64 before LoggedSwap can be reached.
SwapWindow realSwap = nullptr;

int LogDescriptor()
{
    // The initializer runs once, at the first logged swap, and later frames reuse the result. With
    // the variable unset the descriptor is -1, and LoggedSwap then presents frames without writing
    // records.
    static const int descriptor = []
    {
        const char* named = std::getenv("OMBRIX_FRAME_LOG_FD");
        const int fd = named != nullptr ? std::atoi(named) : -1;
        if (fd >= 0)
        {
            // The current flags are read and written back with O_NONBLOCK added, so the others
            // survive. On a pipe this concerns the writing end alone; the reader's end keeps its
            // own mode.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            // The descriptor had to survive the exec into this program, but must go no further: a
            // program that this one executes would otherwise hold the pipe open, and the reader
            // would not see its end when this program finishes.
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        return fd;
    }();
    return descriptor;
}

// Serves both clocks of a record. Seconds are widened before the multiplication so that the
// product is formed in 64 bits: 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void LoggedSwap(void* window)
{
    // The real swap comes before the clocks are read, so time spent waiting or working inside it
    // counts towards the frame it ends.
    realSwap(window);
    const int fd = LogDescriptor();
    if (fd >= 0)
    {
        // The thread clock is that of the calling thread, which makes the processor time that of
        // whichever thread presents. The swap itself adds nothing to glCalls, since it is not a
        // listed function.
        const FrameRecord record = {Nanoseconds(CLOCK_MONOTONIC),
                                    Nanoseconds(CLOCK_THREAD_CPUTIME_ID), int64_t(glCalls)};
        // A record is 24 bytes, far below the size up to which a pipe write is atomic, so a
        // non-blocking write stores the whole record or nothing and the reader meets no torn ones.
        // The result is ignored because the values are cumulative: after a lost record, the next
        // difference simply spans two frames.
        [[maybe_unused]] const ssize_t written = write(fd, &record, sizeof(record));
    }
}

// Matches part of the path, so versioned file names such as libSDL2-2.0.so.0 are found. The ".so"
// in the OpenGL names passed in keeps out neighbours such as libGLdispatch.
bool Named(const link_map* object, const char* part)
{
    return object->l_name != nullptr && std::strstr(object->l_name, part) != nullptr;
}
} // namespace

// The dynamic linker calls this before the other la_ functions to agree on the interface version;
// a return of 0 would make it ignore the library. The C linkage matters, as the linker finds these
// functions by their plain names.
extern "C" unsigned int la_version(unsigned int)
{
    return LAV_CURRENT;
}

// Bindings are reported only towards SDL2 and OpenGL, from every object.
extern "C" unsigned int la_objopen(link_map* object, Lmid_t, uintptr_t*)
{
    const bool watched = Named(object, "libSDL2") || Named(object, "libGL.so") ||
                         Named(object, "libGLX.so") || Named(object, "libOpenGL.so");
    // A binding reaches la_symbind64 when the object that refers has BINDFROM and the one that
    // defines has BINDTO. A library left out of the watched names therefore has its functions
    // bound directly, with neither a count nor a message.
    return LA_FLG_BINDFROM | (watched ? unsigned(LA_FLG_BINDTO) : 0u);
}

// Called as a symbol is bound, with st_value holding the address found; the caller is given
// whatever address is returned here. Each branch stores the real address before returning its
// wrapper, and names that match no branch keep their own address.
extern "C" uintptr_t la_symbind64(Elf64_Sym* symbol, unsigned int, uintptr_t*, uintptr_t*,
                                  unsigned int*, const char* name)
{
    if (std::strcmp(name, "SDL_GL_SwapWindow") == 0)
    {
        realSwap = reinterpret_cast<SwapWindow>(symbol->st_value);
        return reinterpret_cast<uintptr_t>(&LoggedSwap);
    }
    if (std::strcmp(name, "glXGetProcAddress") == 0)
    {
        realGetProcAddress = reinterpret_cast<GetProcAddress>(symbol->st_value);
        return reinterpret_cast<uintptr_t>(&LoggedGetProcAddress);
    }
    if (std::strcmp(name, "glXGetProcAddressARB") == 0)
    {
        realGetProcAddressArb = reinterpret_cast<GetProcAddress>(symbol->st_value);
        return reinterpret_cast<uintptr_t>(&LoggedGetProcAddressArb);
    }
    // The same prefix test as in CountingGetProcAddress, so linked and looked-up functions are
    // treated alike. The two GLX lookup functions were handled above; other glX names fall through
    // unchanged.
    if (std::strncmp(name, "gl", 2) == 0 && std::strncmp(name, "glX", 3) != 0)
    {
        return Counting(name, symbol->st_value);
    }
    return symbol->st_value;
}
