// The font effect's GLSL drawn by real OpenGL: where Direct3D would put the glyph, in its colour.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "d3dx10_effect_compiler.h"
#include "test_files.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using standin::EffectCompileResult;
using standin::EffectFilterMode;
using standin::EffectVariable;

namespace
{
// Draw sizes the window, the viewport and the projection from this one pair, and the pixel
// positions the test expects are worked out for 800 x 600, so a change here moves them all.
constexpr int width = 800;
constexpr int height = 600;

std::string ReadFontEffect()
{
    return ReadFile(OMBRIX_ASSETS "/shader006.fx");
}

// Row-vector matrices, 16 floats row after row, as the system builds them.
struct Matrix
{
    float m[16];
};

// Translation sits in elements 12 to 14, the last row, because a point is multiplied as a row on
// the left: x becomes x * sx + tx. Only x is scaled, so a swap of rows and columns can't pass
// unnoticed.
Matrix ScaleThenTranslate(float sx, float tx, float ty, float tz)
{
    return {{sx, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1}};
}

// Left-handed orthographic projection, depth 0 at the near plane and 1 at the far plane.
Matrix OrthoLH(float w, float h, float zn, float zf)
{
    // Depth is (z - zn) / (zf - zn), split into a scale and an offset in the last row. With 0.1
    // and 1000, z = 0.2 gives about 0.0001 and z = 0.05 gives about -0.00005.
    return {{2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1}};
}

// Five packed floats. Draw passes the byte offsets 0 and 12 to OpenGL by hand, so reordering or
// adding fields means changing them there too.
struct TextVertex
{
    float x, y, z, u, v;
};

struct Rgb
{
    int r, g, b;
};

// A failed compile records a test failure with the log and the whole GLSL, yet still returns the
// shader name, so the caller carries on and must delete it either way.
GLuint CompileStage(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << log << "\n" << source;
    }
    return shader;
}

// OpenGL folds the minification and mip filters into one enum, so the two settings are combined
// here. A mip filter other than Linear takes the nearest level, which is level 0 when the texture
// has no other.
GLenum MinFilter(const standin::EffectSampler& s)
{
    const bool linear = s.minFilter == EffectFilterMode::Linear;
    if (s.mipFilter == EffectFilterMode::Linear)
    {
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
}

GLint Wrap(standin::EffectAddressMode mode)
{
    switch (mode)
    {
    case standin::EffectAddressMode::Wrap:
        return GL_REPEAT;
    case standin::EffectAddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case standin::EffectAddressMode::Border:
        return GL_CLAMP_TO_BORDER;
    case standin::EffectAddressMode::Clamp:
        // Clamp leaves the switch and shares the final return, which also gives a value outside
        // the enum a defined result.
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

// The reference points into result, which has to outlive it. An unknown name fails the test but
// still returns the first variable, since a function with a return value can't use the ASSERT
// macros; the list must therefore not be empty.
const EffectVariable& Variable(const EffectCompileResult& result, const std::string& name)
{
    for (const EffectVariable& variable : result.effect.variables)
    {
        if (variable.name == name)
        {
            return variable;
        }
    }
    ADD_FAILURE() << "no variable " << name;
    return result.effect.variables.front();
}

// One textual edit of the effect source. The name also becomes the suffix of the test's name, so
// it may hold only characters GoogleTest accepts there and must be unique.
struct Variant
{
    const char* name;
    const char* replace; // a declaration of the font effect, and what it becomes
    const char* with;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Variant; without it a failure would print the struct as raw bytes.
void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.name;
}

// The window and context are made once and shared by the whole suite, while Draw creates and
// deletes its own GL objects for each call, so that one variant leaves nothing bound for the next.
class FontEffectOnGl : public testing::TestWithParam<Variant>
{
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL reads these attributes when the window and context are created, so they have to be
        // set before both calls.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("effect", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
    }

    static void TearDownTestSuite()
    {
        // Reverse order of creation: the context goes before its window, and SDL itself last.
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Draws the quads with pass 0 and returns the frame, row 0 at the top as Direct3D counts.
    std::vector<unsigned char> Draw(const EffectCompileResult& result,
                                    const std::vector<TextVertex>& vertices)
    {
        // The at() calls throw when the effect has no technique or pass, which GoogleTest reports
        // as a failure of this test.
        const standin::EffectPass& pass = result.effect.techniques.at(0).passes.at(0);
        const GLuint vertexShader = CompileStage(GL_VERTEX_SHADER, pass.vertexGlsl);
        const GLuint pixelShader = CompileStage(GL_FRAGMENT_SHADER, pass.pixelGlsl);
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertexShader);
        glAttachShader(program, pixelShader);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
        {
            char log[4096] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            ADD_FAILURE() << log;
        }
        glUseProgram(program);

        // The quad's TextVertex layout: x, y, z at byte 0, u, v at byte 12, 20 bytes a vertex.
        GLuint vertexArray = 0, buffers[3] = {};
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(3, buffers);
        // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at the time,
        // so this binding must come before the attribute loop.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(TextVertex), vertices.data(),
                     GL_STATIC_DRAW);
        // Locations come from the compiled effect, not from fixed numbers. POSITION reads three
        // floats, and OpenGL supplies 1 for a missing fourth component; any other semantic is
        // taken as the texture coordinate pair.
        for (const standin::EffectInput& input : pass.inputs)
        {
            const bool position = input.semanticName == "POSITION";
            glEnableVertexAttribArray(input.location);
            glVertexAttribPointer(input.location, position ? 3 : 2, GL_FLOAT, GL_FALSE,
                                  sizeof(TextVertex),
                                  reinterpret_cast<const void*>(position ? 0 : 12));
        }
        std::vector<GLuint> indices;
        // Each four corners make two triangles that share the diagonal from corner 0 to corner 2.
        // Quad 1, for example, yields 4, 5, 6, 4, 6, 7.
        for (GLuint quad = 0; quad < vertices.size() / 4; ++quad)
        {
            for (GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u})
            {
                indices.push_back(quad * 4 + corner);
            }
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(GLuint), indices.data(),
                     GL_STATIC_DRAW);

        // The globals: the matrices as SetMatrix stores them, then the colour.
        std::vector<unsigned char> block(result.effect.uniformBlockSize, 0);
        // These three matrices are the same for every variant. StoreEffectMatrix gets the
        // variable's description along with them, so a change of storage order in the effect must
        // not change the picture.
        const Matrix world = ScaleThenTranslate(2, 10, -20, 0);
        const Matrix view = ScaleThenTranslate(1, 0, 0, 10); // camera at z = -10 looking at +z
        const Matrix projection = OrthoLH(width, height, 0.1f, 1000.0f);
        EXPECT_TRUE(standin::StoreEffectMatrix(Variable(result, "worldMatrix"), world.m,
                                               block.data(), block.size()));
        EXPECT_TRUE(standin::StoreEffectMatrix(Variable(result, "viewMatrix"), view.m, block.data(),
                                               block.size()));
        EXPECT_TRUE(standin::StoreEffectMatrix(Variable(result, "projectionMatrix"), projection.m,
                                               block.data(), block.size()));
        const EffectVariable& color = Variable(result, "pixColor");
        // The copy below writes four floats, 16 bytes, so the variable has to be exactly that
        // large.
        EXPECT_EQ(color.size, 16);
        std::memcpy(block.data() + color.offset, pixColor, sizeof pixColor);
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[2]);
        glBufferData(GL_UNIFORM_BUFFER, block.size(), block.data(), GL_STATIC_DRAW);
        // The block index belongs to the program and is tied to binding point 0, where the buffer
        // is then bound; both sides must name the same point.
        const GLuint blockIndex =
            glGetUniformBlockIndex(program, result.effect.uniformBlockName.c_str());
        EXPECT_NE(blockIndex, GL_INVALID_INDEX);
        glUniformBlockBinding(program, blockIndex, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[2]);

        // The font texture: ink (white in all four channels) everywhere but the bottom-right
        // texel; row 0 is the top row.
        const unsigned char ink[4] = {255, 255, 255, 255};
        unsigned char texels[16] = {};
        for (int texel : {0, 1, 2})
        {
            std::memcpy(texels + texel * 4, ink, 4);
        }
        GLuint texture = 0, sampler = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // The min filters chosen above all use mipmaps, but only level 0 is uploaded. Without this
        // limit the texture would be incomplete and would not sample its texels. It is set on the
        // texture because a sampler object does not carry the level range.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        EXPECT_EQ(pass.textures.size(), 1u);
        const standin::EffectTextureBinding& binding = pass.textures.at(0);
        EXPECT_EQ(binding.texture, "shaderTexture");
        // The pass names its sampler, and the state is looked up by that name. A sampler object
        // bound to unit 0 overrides the filter and wrap settings of the texture there. With no
        // match, sampler stays 0 and the check after the loop fails.
        for (const standin::EffectSampler& state : result.effect.samplers)
        {
            if (state.name == binding.sampler)
            {
                glGenSamplers(1, &sampler);
                glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(state));
                glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                    state.magFilter == EffectFilterMode::Linear ? GL_LINEAR
                                                                                : GL_NEAREST);
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, Wrap(state.addressU));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, Wrap(state.addressV));
                glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, Wrap(state.addressW));
                glBindSampler(0, sampler);
            }
        }
        EXPECT_NE(sampler, 0u) << "no SamplerState named " << binding.sampler;
        // The value is the texture unit, 0, matching GL_TEXTURE0 and the unit given to
        // glBindSampler, not the texture's name.
        glUniform1i(glGetUniformLocation(program, binding.uniformName.c_str()), 0);

        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                       nullptr);
        glFinish();
        std::vector<unsigned char> bottomUp(width * height * 4);
        // The back buffer has to be read before the swap, as its contents are undefined
        // afterwards.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        SDL_GL_SwapWindow(window);

        glBindSampler(0, 0);
        glDeleteSamplers(1, &sampler);
        glDeleteTextures(1, &texture);
        glDeleteBuffers(3, buffers);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
        glDeleteShader(vertexShader);
        glDeleteShader(pixelShader);

        std::vector<unsigned char> frame(bottomUp.size());
        // glReadPixels returns the bottom row first, so row 0 of the frame is copied from row 599
        // and row 599 from row 0.
        for (int row = 0; row < height; ++row)
        {
            std::memcpy(&frame[row * width * 4], &bottomUp[(height - 1 - row) * width * 4],
                        width * 4);
        }
        return frame;
    }

    // Takes pixel coordinates from the top left, four bytes a pixel, and drops alpha. There is no
    // bounds check, so x must be in 0..799 and y in 0..599.
    static Rgb At(const std::vector<unsigned char>& frame, int x, int y)
    {
        const unsigned char* p = &frame[(y * width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    static bool Black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

    // The tolerance of 2 per channel absorbs rounding, such as 0.5 * 255 = 127.5 landing on 127 or
    // 128.
    static void ExpectColor(Rgb c, Rgb expected, const char* where)
    {
        EXPECT_NEAR(c.r, expected.r, 2) << where;
        EXPECT_NEAR(c.g, expected.g, 2) << where;
        EXPECT_NEAR(c.b, expected.b, 2) << where;
    }

    // White ink times this colour gives the value in drawn: 255, 127.5 rounded to 128, and 63.75
    // rounded to 64.
    static constexpr float pixColor[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    static constexpr Rgb drawn = {255, 128, 64};
    static SDL_Window* window;
    static SDL_GLContext context;
};

SDL_Window* FontEffectOnGl::window = nullptr;
SDL_GLContext FontEffectOnGl::context = nullptr;

// A quad in the centred pixel coordinates of the orthographic projection (y up).
void AddQuad(std::vector<TextVertex>& vertices, float left, float top, float right, float bottom,
             float z)
{
    vertices.push_back({left, top, z, 0, 0});
    vertices.push_back({right, top, z, 1, 0});
    vertices.push_back({right, bottom, z, 1, 1});
    vertices.push_back({left, bottom, z, 0, 1});
}
} // namespace

// Each variant edits one matrix declaration, compiles the effect, draws three quads and must
// produce the same pixels.
TEST_P(FontEffectOnGl, DrawsTheGlyphWhereDirect3DWouldInItsColour)
{
    std::string source = ReadFontEffect();
    const std::size_t at = source.find(GetParam().replace);
    // Stops the test if the effect no longer contains the declaration; otherwise the variant would
    // silently test the unedited source. AsWritten replaces the text with itself and so makes the
    // same check.
    ASSERT_NE(at, std::string::npos);
    source.replace(at, std::strlen(GetParam().replace), GetParam().with);
    const EffectCompileResult result = standin::CompileEffect(source, "shader006.fx");
    // Draw needs a technique and a pass to work with, so a failed compile ends the test here.
    ASSERT_TRUE(result.succeeded) << result.messages;

    // World doubles x and moves by (10, -20): x -150..-100 becomes -290..-190, y 200..100 becomes
    // 180..80; on an 800 x 600 target that is columns 110..209 and rows 120..219 from the top.
    std::vector<TextVertex> vertices;
    AddQuad(vertices, -150, 200, -100, 100, 0);
    // The same quad further right, once behind the camera's near plane (view depth 0.05, which
    // Direct3D clips) and once just in front of it (0.2, lower on screen).
    AddQuad(vertices, 100, 200, 150, 100, -9.95f);
    // World leaves z alone and view adds 10, so -9.8 becomes 0.2, just past the near plane at 0.1.
    // OpenGL by itself clips at -w, not 0, and would keep the slightly negative depth of the quad
    // before this one.
    AddQuad(vertices, 100, 0, 150, -100, -9.8f);
    const std::vector<unsigned char> frame = Draw(result, vertices);

    // The bounds start inside out, so an empty frame leaves left at 800 and right at -1 and fails.
    // Only the left half is scanned, because the other two quads begin at column 610.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width / 2; ++x)
        {
            if (!Black(At(frame, x, y)))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The left edge is at 400 - 290 = 110. The right edge is at 400 - 190 = 210, which is the
    // first column not covered, so the last lit one is 209. Rows work the same way from 300 - 180
    // = 120.
    EXPECT_EQ(left, 110);
    EXPECT_EQ(right, 209);
    EXPECT_EQ(top, 120);
    EXPECT_EQ(bottom, 219);

    // Ink at the top-left, top-right and bottom-left corners, none at the bottom-right.
    ExpectColor(At(frame, 112, 122), drawn, "top left");
    // The samples lie two pixels inside the corners: column 207 has its centre at u = (207.5 -
    // 110) / 100 = 0.975, well within the right-hand texel.
    ExpectColor(At(frame, 207, 122), drawn, "top right");
    ExpectColor(At(frame, 112, 217), drawn, "bottom left");
    EXPECT_TRUE(Black(At(frame, 207, 217))) << "bottom right";
    // One pixel left of the quad and one pixel above it, where the clear colour must still show.
    EXPECT_TRUE(Black(At(frame, 109, 122)));
    EXPECT_TRUE(Black(At(frame, 112, 119)));

    // Columns 610..709: rows 120..219 hold the clipped quad, rows 320..419 the drawn one.
    for (int y = 100; y < 240; ++y)
    {
        // The scanned area reaches beyond the clipped quad on all sides but ends above row 320,
        // where the drawn quad starts. ASSERT stops at the first lit pixel instead of reporting
        // thousands.
        for (int x = 600; x < 720; ++x)
        {
            ASSERT_TRUE(Black(At(frame, x, y))) << "clipped quad drawn at " << x << "," << y;
        }
    }
    ExpectColor(At(frame, 612, 322), drawn, "quad in front of the near plane");
}

// The variants switch the world or the projection matrix to row_major, the latter also spelling
// the type as float4x4. The lambda puts the variant's name in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Storage, FontEffectOnGl,
                         testing::Values(Variant{"AsWritten", "matrix worldMatrix;",
                                                 "matrix worldMatrix;"},
                                         Variant{"RowMajorWorld", "matrix worldMatrix;",
                                                 "row_major matrix worldMatrix;"},
                                         Variant{"RowMajorProjection", "matrix projectionMatrix;",
                                                 "row_major float4x4 projectionMatrix;"}),
                         [](const testing::TestParamInfo<Variant>& info)
                         { return std::string(info.param.name); });
