/*
 * Each setter compares the wanted value with the copy held in the object and calls OpenGL only
 * when they differ, then records what was sent. Plain values go through Changed, with ~0 marking a
 * slot whose value is not known. Values made of several numbers carry a separate known flag
 * instead. The copies hold only while state changes go through this object, so code that rebinds
 * or deletes names elsewhere has to call ForgetBindings before the next bind. A value without a
 * slot is reported and goes no further.
 */
#include "d3d10_gl_state.h"

#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace standin::d3d10
{
namespace
{
constexpr GLuint unknown = ~0u;

// A value that the cache keeps no slot for is a fault of the stand-in: it is said, and OpenGL is
// not told, so that no other slot is left believing a state that OpenGL no longer has.
void RefuseUnkept(const char* call, const char* what, unsigned int value)
{
    char reason[96];
    std::snprintf(reason, sizeof(reason), "%s 0x%04X is not kept by the device's state cache", what,
                  value);
    Report("d3d10", call, reason);
}

// The index counterpart of RefuseUnkept, called before the index touches an array, so an index
// equal to the count is refused too.
void RefusePast(const char* call, const char* what, unsigned int index, unsigned int kept)
{
    char reason[96];
    std::snprintf(reason, sizeof(reason),
                  "%s %u is past the %u that the device's state cache keeps", what, index, kept);
    Report("d3d10", call, reason);
}

// Sets `known` to `wanted`; true when OpenGL must be told.
template <class Value> bool Changed(Value& known, Value wanted)
{
    if (known == wanted)
    {
        return false;
    }
    known = wanted;
    return true;
}
} // namespace

// Nothing is assumed about the context's initial state. Floats, the viewport and the stencil faces
// use flags, since no number is free there to mean unknown, and their values stay unset until the
// first call fills them.
GlState::GlState()
{
    for (GLuint& capability : enabled)
    {
        capability = unknown;
    }
    depthMask = depthFunc = stencilMask = cullFace = frontFace = polygonMode = unknown;
    polygonOffsetKnown = viewportKnown = depthRangeKnown = false;
    stencilKnown[0] = stencilKnown[1] = false;
    ForgetBindings();
}

// Covers object names and the active texture unit only. Capabilities, masks, depth and stencil
// settings, viewport and the like refer to no object, so they stay known.
void GlState::ForgetBindings()
{
    drawFramebuffer = readFramebuffer = arrayBuffer = copyWriteBuffer = uniformBuffer = unknown;
    for (GLuint& buffer : uniformBuffers)
    {
        buffer = unknown;
    }
    vertexArray = program = activeUnit = unknown;
    for (GLuint unit = 0; unit < textureUnits; ++unit)
    {
        textures[unit] = samplers[unit] = unknown;
    }
}

void GlState::Enable(GLenum capability, bool enable)
{
    // The position in keptCapabilities is also the index into enabled, so both keep the same order
    // and length.
    const GLenum* kept =
        std::find(std::begin(keptCapabilities), std::end(keptCapabilities), capability);
    if (kept == std::end(keptCapabilities))
    {
        RefuseUnkept(enable ? "glEnable" : "glDisable", "capability", capability);
        return;
    }
    // The flag becomes 0 or 1, neither of which equals ~0, so the first call for a capability
    // always reaches OpenGL.
    if (Changed(enabled[kept - std::begin(keptCapabilities)], GLuint(enable)))
    {
        enable ? gl::Enable(capability) : gl::Disable(capability);
    }
}

void GlState::DepthMask(GLboolean write)
{
    if (Changed(depthMask, GLuint(write)))
    {
        gl::DepthMask(write);
    }
}

void GlState::DepthFunc(GLenum function)
{
    if (Changed(depthFunc, GLuint(function)))
    {
        gl::DepthFunc(function);
    }
}

// OpenGL sets a face's stencil by two calls, one for the test and one for the operations, and each
// is made only if its own values changed. Going from reference 1 to 2 with all else equal sends
// glStencilFuncSeparate alone. While the face is not yet known, both are sent.
void GlState::StencilFace(GLenum face, GLenum function, GLint reference, GLuint readMask,
                          GLenum fail, GLenum depthFail, GLenum pass)
{
    if (face != GL_FRONT && face != GL_BACK)
    {
        RefuseUnkept("glStencilFuncSeparate", "face", face);
        return;
    }
    const int index = face == GL_FRONT ? 0 : 1;
    StencilFaceState& known = stencil[index];
    if (!stencilKnown[index] || known.function != function || known.reference != reference ||
        known.readMask != readMask)
    {
        gl::StencilFuncSeparate(face, function, reference, readMask);
    }
    if (!stencilKnown[index] || known.fail != fail || known.depthFail != depthFail ||
        known.pass != pass)
    {
        gl::StencilOpSeparate(face, fail, depthFail, pass);
    }
    // Recorded only after both comparisons, which still need the old values.
    known = {function, fail, depthFail, pass, reference, readMask};
    stencilKnown[index] = true;
}

void GlState::StencilMask(GLuint mask)
{
    if (Changed(stencilMask, mask))
    {
        gl::StencilMask(mask);
    }
}

void GlState::CullFace(GLenum face)
{
    if (Changed(cullFace, GLuint(face)))
    {
        gl::CullFace(face);
    }
}

void GlState::FrontFace(GLenum winding)
{
    if (Changed(frontFace, GLuint(winding)))
    {
        gl::FrontFace(winding);
    }
}

void GlState::PolygonMode(GLenum mode)
{
    if (Changed(polygonMode, GLuint(mode)))
    {
        // The core profile accepts no face but GL_FRONT_AND_BACK here, hence a single slot for the
        // mode.
        gl::PolygonMode(GL_FRONT_AND_BACK, mode);
    }
}

void GlState::PolygonOffset(GLfloat factor, GLfloat units)
{
    // The flag is tested first because the stored floats mean nothing before the first call.
    if (!polygonOffsetKnown || polygonOffset[0] != factor || polygonOffset[1] != units)
    {
        gl::PolygonOffset(factor, units);
        polygonOffset[0] = factor;
        polygonOffset[1] = units;
        polygonOffsetKnown = true;
    }
}

void GlState::Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    const GLint wanted[4] = {x, y, width, height};
    if (!viewportKnown || std::memcmp(viewport, wanted, sizeof(wanted)) != 0)
    {
        gl::Viewport(x, y, width, height);
        std::memcpy(viewport, wanted, sizeof(wanted));
        viewportKnown = true;
    }
}

void GlState::DepthRange(GLfloat nearest, GLfloat farthest)
{
    if (!depthRangeKnown || depthRange[0] != nearest || depthRange[1] != farthest)
    {
        gl::DepthRange(nearest, farthest);
        depthRange[0] = nearest;
        depthRange[1] = farthest;
        depthRangeKnown = true;
    }
}

// GL_FRAMEBUFFER sets the draw and read bindings together, so one differing slot is enough to need
// the call. With 5 bound for drawing and 7 for reading, asking for 5 still calls OpenGL, and both
// slots then hold 5.
void GlState::BindFramebuffer(GLuint framebuffer)
{
    if (drawFramebuffer != framebuffer || readFramebuffer != framebuffer)
    {
        gl::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        drawFramebuffer = readFramebuffer = framebuffer;
    }
}

void GlState::BindDrawFramebuffer(GLuint framebuffer)
{
    if (Changed(drawFramebuffer, framebuffer))
    {
        gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    }
}

void GlState::BindReadFramebuffer(GLuint framebuffer)
{
    if (Changed(readFramebuffer, framebuffer))
    {
        gl::BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    }
}

// Hands out the slot itself, so that BindBuffer can compare and update it in one step. The index
// buffer's target has no slot here: OpenGL keeps that binding in the vertex array, so it changes
// with each array bound.
GLuint* GlState::BufferBinding(GLenum target)
{
    switch (target)
    {
    case GL_ARRAY_BUFFER:
        return &arrayBuffer;
    case GL_COPY_WRITE_BUFFER:
        return &copyWriteBuffer;
    case GL_UNIFORM_BUFFER:
        return &uniformBuffer;
    default:
        return nullptr;
    }
}

void GlState::BindBuffer(GLenum target, GLuint buffer)
{
    GLuint* known = BufferBinding(target);
    if (known == nullptr)
    {
        RefuseUnkept("glBindBuffer", "buffer target", target);
        return;
    }
    if (Changed(*known, buffer))
    {
        gl::BindBuffer(target, buffer);
    }
}

void GlState::BindUniformBuffer(GLuint binding, GLuint buffer)
{
    if (binding >= uniformBufferBindings)
    {
        RefusePast("glBindBufferBase", "uniform-buffer binding", binding, uniformBufferBindings);
        return;
    }
    if (Changed(uniformBuffers[binding], buffer))
    {
        gl::BindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
        // glBindBufferBase also replaces the general binding. Without this line a later BindBuffer
        // for GL_UNIFORM_BUFFER could be skipped while OpenGL has another buffer there.
        uniformBuffer = buffer;
    }
}

void GlState::BindVertexArray(GLuint array)
{
    if (Changed(vertexArray, array))
    {
        gl::BindVertexArray(array);
    }
}

void GlState::UseProgram(GLuint used)
{
    if (Changed(program, used))
    {
        gl::UseProgram(used);
    }
}

void GlState::BindTexture(GLuint unit, GLuint texture)
{
    if (unit >= textureUnits)
    {
        RefusePast("glBindTexture", "texture unit", unit, textureUnits);
        return;
    }
    // Tested before the active unit is touched, so a texture already in place costs no
    // glActiveTexture either. The active unit may therefore be a different one on return.
    if (textures[unit] == texture)
    {
        return;
    }
    // glBindTexture acts on the active unit, so the unit has to be selected first.
    if (Changed(activeUnit, unit))
    {
        gl::ActiveTexture(GL_TEXTURE0 + unit);
    }
    gl::BindTexture(GL_TEXTURE_2D, texture);
    textures[unit] = texture;
}

void GlState::BindSampler(GLuint unit, GLuint sampler)
{
    if (unit >= textureUnits)
    {
        RefusePast("glBindSampler", "texture unit", unit, textureUnits);
        return;
    }
    // glBindSampler takes the unit as an argument, so the active unit plays no part and its slot
    // stays as it is.
    if (Changed(samplers[unit], sampler))
    {
        gl::BindSampler(unit, sampler);
    }
}
} // namespace standin::d3d10
