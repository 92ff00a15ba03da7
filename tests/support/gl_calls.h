// The OpenGL calls that the stand-in makes, counted by function while a GlCalls lives: each
// function of its list is pointed at a counter that calls the driver's.
#pragma once

#include "gl_functions.h"

#include <map>
#include <string>

namespace gl_calls
{
template <auto* Slot, class Function> struct Counter;
template <auto* Slot, class Result, class... Arguments>
struct Counter<Slot, Result(APIENTRYP)(Arguments...)>
{
    static inline Result(APIENTRYP real)(Arguments...) = nullptr;
    static inline int calls = 0;
    static Result APIENTRY Call(Arguments... arguments)
    {
        ++calls;
        return real(arguments...);
    }
    static void Install()
    {
        real = *Slot;
        *Slot = &Call;
        calls = 0;
    }
    static void Restore() { *Slot = real; }
};

struct Function
{
    const char* name;
    int* calls;
    void (*install)();
    void (*restore)();
};

#define GL_CALLS_FUNCTION(type, name)                                                              \
    {#name, &Counter<&gl::name, type>::calls, &Counter<&gl::name, type>::Install,                  \
     &Counter<&gl::name, type>::Restore},
inline const Function functions[] = {STANDIN_GL_FUNCTIONS(GL_CALLS_FUNCTION)};
#undef GL_CALLS_FUNCTION
} // namespace gl_calls

// Made while a device lives, whose context resolved the functions.
class GlCalls
{
  public:
    using Calls = std::map<std::string, int>;

    GlCalls()
    {
        for (const gl_calls::Function& function : gl_calls::functions)
        {
            function.install();
        }
    }
    GlCalls(const GlCalls&) = delete;
    GlCalls& operator=(const GlCalls&) = delete;
    ~GlCalls()
    {
        for (const gl_calls::Function& function : gl_calls::functions)
        {
            function.restore();
        }
    }

    void Reset()
    {
        for (const gl_calls::Function& function : gl_calls::functions)
        {
            *function.calls = 0;
        }
    }

    // The functions called since the last Reset, with their numbers of calls.
    Calls Made() const
    {
        Calls made;
        for (const gl_calls::Function& function : gl_calls::functions)
        {
            if (*function.calls != 0)
            {
                made[function.name] = *function.calls;
            }
        }
        return made;
    }
};

// The calls as a line for a failure's message.
inline std::string ToString(const GlCalls::Calls& calls)
{
    std::string text;
    for (const auto& [name, count] : calls)
    {
        text += name + " x" + std::to_string(count) + " ";
    }
    return text.empty() ? "none" : text;
}
