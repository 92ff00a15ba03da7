/*
 * Defines the pointers through which OpenGL is called, null until Load looks them up in the window
 * system. Load must succeed before the first call through them.
 */
#include "gl_functions.h"

#include "window_system.h"

namespace gl
{
#define STANDIN_GL_DEFINE(type, name) type name = nullptr;
STANDIN_GL_FUNCTIONS(STANDIN_GL_DEFINE)
#undef STANDIN_GL_DEFINE

bool Load(const char** missing)
{
// For Viewport this looks up "glViewport". The first null result ends Load, leaving later pointers
// as they were; on success *missing is not written.
#define STANDIN_GL_LOAD(type, name)                                                                \
    name = reinterpret_cast<type>(standin::window_system::GlFunction("gl" #name));                 \
    if (name == nullptr)                                                                           \
    {                                                                                              \
        *missing = "gl" #name;                                                                     \
        return false;                                                                              \
    }
    STANDIN_GL_FUNCTIONS(STANDIN_GL_LOAD)
#undef STANDIN_GL_LOAD
    return true;
}
} // namespace gl
