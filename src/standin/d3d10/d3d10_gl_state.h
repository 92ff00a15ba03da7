// The OpenGL state that the Direct3D 10 device last set, so that setting what is already there
// makes no call, as a driver keeps its hardware state. ForgetBindings() after names were bound or
// deleted behind the device's back: every next binding is made again. Nothing else changes the
// rest of the state.
#pragma once

#include "gl_functions.h"

#include "d3d10_device_access.h"

namespace standin::d3d10
{
class GlState
{
  public:
    GlState();
    void ForgetBindings();

    // GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_DEPTH_CLAMP, GL_POLYGON_OFFSET_FILL and
    // GL_POLYGON_OFFSET_LINE.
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
    // An indexed uniform-buffer binding, which sets the general one too.
    void BindUniformBuffer(GLuint binding, GLuint buffer);
    void BindVertexArray(GLuint vertexArray);
    void UseProgram(GLuint program);
    void BindTexture(GLuint unit, GLuint texture);
    void BindSampler(GLuint unit, GLuint sampler);

  private:
    static constexpr int capabilities = 6;
    struct StencilFaceState
    {
        GLenum function, fail, depthFail, pass;
        GLint reference;
        GLuint readMask;
    };
    // ~0 stands for a value not known.
    GLuint enabled[capabilities];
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
