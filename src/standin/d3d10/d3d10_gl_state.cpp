#include "d3d10_gl_state.h"

#include <cstring>

namespace standin::d3d10
{
namespace
{
constexpr GLuint unknown = ~0u;

int CapabilityIndex(GLenum capability)
{
    switch (capability)
    {
    case GL_DEPTH_TEST:
        return 0;
    case GL_STENCIL_TEST:
        return 1;
    case GL_CULL_FACE:
        return 2;
    case GL_DEPTH_CLAMP:
        return 3;
    case GL_POLYGON_OFFSET_FILL:
        return 4;
    default:
        return 5; // GL_POLYGON_OFFSET_LINE
    }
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
    if (Changed(enabled[CapabilityIndex(capability)], GLuint(enable)))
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

void GlState::StencilFace(GLenum face, GLenum function, GLint reference, GLuint readMask,
                          GLenum fail, GLenum depthFail, GLenum pass)
{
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
        gl::PolygonMode(GL_FRONT_AND_BACK, mode);
    }
}

void GlState::PolygonOffset(GLfloat factor, GLfloat units)
{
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

void GlState::BindBuffer(GLenum target, GLuint buffer)
{
    GLuint& known = target == GL_UNIFORM_BUFFER ? uniformBuffer
                    : target == GL_ARRAY_BUFFER ? arrayBuffer
                                                : copyWriteBuffer;
    if (Changed(known, buffer))
    {
        gl::BindBuffer(target, buffer);
    }
}

void GlState::BindUniformBuffer(GLuint binding, GLuint buffer)
{
    if (Changed(uniformBuffers[binding], buffer))
    {
        gl::BindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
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
    if (textures[unit] == texture)
    {
        return;
    }
    if (Changed(activeUnit, unit))
    {
        gl::ActiveTexture(GL_TEXTURE0 + unit);
    }
    gl::BindTexture(GL_TEXTURE_2D, texture);
    textures[unit] = texture;
}

void GlState::BindSampler(GLuint unit, GLuint sampler)
{
    if (Changed(samplers[unit], sampler))
    {
        gl::BindSampler(unit, sampler);
    }
}
} // namespace standin::d3d10
