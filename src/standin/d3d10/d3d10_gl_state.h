// The OpenGL state that the Direct3D 10 device last set, so that setting what is already there
// makes no call, as a driver keeps its hardware state. ForgetBindings() after names were bound or
// deleted behind the device's back: every next binding is made again. Nothing else changes the
// rest of the state. Only the state named below is kept: any other capability, buffer target,
// stencil face, unit or binding is refused with an error line and not passed on.
#pragma once

#include "gl_functions.h"

#include "d3d10_device_access.h"

#include <iterator>

namespace standin::d3d10
{
class GlState
{
  public:
    GlState();
    void ForgetBindings();

    // One of keptCapabilities.
    void Enable(GLenum capability, bool enabled);
    void DepthMask(GLboolean write);
    void DepthFunc(GLenum function);
    // GL_FRONT or GL_BACK.
    void StencilFace(GLenum face, GLenum function, GLint reference, GLuint readMask, GLenum fail,
                     GLenum depthFail, GLenum pass);
    void StencilMask(GLuint mask);
    void CullFace(GLenum face);
    void FrontFace(GLenum winding);
    void PolygonMode(GLenum mode);
    void PolygonOffset(GLfloat factor, GLfloat units);
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void DepthRange(GLfloat nearest, GLfloat farthest);

    void BindFramebuffer(GLuint framebuffer); // for drawing and reading
    void BindDrawFramebuffer(GLuint framebuffer);
    void BindReadFramebuffer(GLuint framebuffer);
    // GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, or GL_UNIFORM_BUFFER's general binding.
    void BindBuffer(GLenum target, GLuint buffer);
    // An indexed uniform-buffer binding below uniformBufferBindings, which sets the general one
    // too.
    void BindUniformBuffer(GLuint binding, GLuint buffer);
    void BindVertexArray(GLuint vertexArray);
    void UseProgram(GLuint program);
    // 2D textures and samplers by unit, below textureUnits.
    void BindTexture(GLuint unit, GLuint texture);
    void BindSampler(GLuint unit, GLuint sampler);

  private:
    // The capabilities kept, each in a slot of its own.
    static constexpr GLenum keptCapabilities[] = {GL_DEPTH_TEST,          GL_STENCIL_TEST,
                                                  GL_CULL_FACE,           GL_DEPTH_CLAMP,
                                                  GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE};
    // The binding kept for a buffer target; null for a target not kept.
    GLuint* BufferBinding(GLenum target);

    struct StencilFaceState
    {
        GLenum function, fail, depthFail, pass;
        GLint reference;
        GLuint readMask;
    };
    // ~0 stands for a value not known.
    GLuint enabled[std::size(keptCapabilities)];
    GLuint depthMask, depthFunc, stencilMask, cullFace, frontFace, polygonMode;
    bool polygonOffsetKnown, viewportKnown, depthRangeKnown;
    GLfloat polygonOffset[2];
    GLint viewport[4];
    GLfloat depthRange[2];
    StencilFaceState stencil[2];
    bool stencilKnown[2];
    GLuint drawFramebuffer, readFramebuffer, arrayBuffer, copyWriteBuffer, uniformBuffer;
    GLuint uniformBuffers[uniformBufferBindings];
    GLuint vertexArray, program, activeUnit;
    GLuint textures[textureUnits];
    GLuint samplers[textureUnits];
};
} // namespace standin::d3d10
