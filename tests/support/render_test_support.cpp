#include "render_test_support.h"

#include "d3d10_test_hooks.h"
#include "gl_functions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
const wchar_t* const className = L"OmbrixRenderTest";

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// With w = 1 the remapping turns a depth of 0 into -1 and a depth of 1 into 1, so the near and far
// planes stay where Direct3D has them.
const char* const vertexSource = R"(#version 330 core
in vec3 position;
in vec2 texcoord;
out vec2 uv;
void main()
{
    gl_Position = vec4(position, 1.0);
    // Direct3D's clip-space depth runs from 0 to w, OpenGL's from -w to w.
    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
    uv = texcoord;
}
)";

// Under std140 the two vec4s fill 32 bytes without gaps, the size of the buffer made in the
// constructor and of the array Apply copies. Only textured.x is read, as a 0 or 1 switch.
const char* const fragmentSource = R"(#version 330 core
layout(std140) uniform Paint
{
    vec4 color;
    vec4 textured;
};
uniform sampler2D image;
in vec2 uv;
out vec4 fragment;
void main()
{
    fragment = textured.x > 0.5 ? texture(image, uv) : color;
}
)";

// A failed compile is reported with its log but does not stop the test: the shader is returned
// either way, and the caller deletes it.
unsigned int Compile(GLenum stage, const char* source)
{
    const GLuint shader = gl::CreateShader(stage);
    gl::ShaderSource(shader, 1, &source, nullptr);
    gl::CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl::GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        char log[1024] = {};
        gl::GetShaderInfoLog(shader, sizeof(log), nullptr, log);
        ADD_FAILURE() << log;
    }
    return shader;
}

// Rows are packed without padding. With width 4 and 3 channels, channel 0 of (1, 2) is byte (2 * 4
// + 1) * 3 = 27. Nothing checks the range, so x and y must lie inside the image.
int Channel(const Pixels& pixels, int x, int y, int channel)
{
    return pixels.bytes[(size_t(y) * pixels.width + x) * pixels.channels + channel];
}
} // namespace

std::string ToString(const Rgb& color)
{
    return "rgb(" + std::to_string(color.r) + "," + std::to_string(color.g) + "," +
           std::to_string(color.b) + ")";
}

TestWindow::TestWindow(int x, int y, int width, int height)
{
    // The static local registers the class on the first window only, since registering the same
    // name again would fail; later windows reuse the stored atom.
    static const ATOM registered = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass);
    }();
    EXPECT_NE(registered, 0);
    handle = CreateWindowExW(0, className, L"render test", WS_POPUP, x, y, width, height, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(handle, nullptr);
    ShowWindow(handle, SW_SHOW);
}

TestWindow::~TestWindow()
{
    DestroyWindow(handle);
}

// Takes the first three bytes of a pixel as red, green and blue, so the fourth byte of a back
// buffer pixel is ignored.
Rgb Pixels::At(int x, int y) const
{
    return {Channel(*this, x, y, 0), Channel(*this, x, y, 1), Channel(*this, x, y, 2)};
}

bool CaptureScreen(Pixels& screen)
{
    std::string directory =
        (std::filesystem::temp_directory_path() / "ombrix-shot-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so the paths below must be built after
    // it.
    if (mkdtemp(directory.data()) == nullptr)
    {
        return false;
    }
    const std::string png = directory + "/shot.png";
    const std::string raw = directory + "/shot.rgb";
    const std::string size = directory + "/size.txt";
    // The raw file holds bare RGB bytes without a header, hence the separate size file. The &&
    // chain makes the exit status nonzero if any step fails.
    const std::string command = "import -window root " + png + " && /usr/bin/convert " + png +
                                " -format '%w %h' info: > " + size + " && /usr/bin/convert " + png +
                                " -depth 8 rgb:" + raw;
    const bool taken = std::system(command.c_str()) == 0;
    if (taken)
    {
        std::ifstream sizes(size);
        sizes >> screen.width >> screen.height;
        std::ifstream bytes(raw, std::ios::binary);
        screen.bytes.assign(std::istreambuf_iterator<char>(bytes), {});
        screen.channels = 3;
    }
    // The files go first because rmdir removes only an empty directory; this also runs after a
    // failed capture.
    std::remove(png.c_str());
    std::remove(raw.c_str());
    std::remove(size.c_str());
    rmdir(directory.c_str());
    // Catches an unread size or a short raw file: 100 by 50 pixels must give exactly 15000 bytes.
    return taken && screen.width > 0 &&
           screen.bytes.size() == size_t(screen.width) * screen.height * 3;
}

Pixels BackBuffer(IDXGISwapChain* swapChain)
{
    const DXGI_SWAP_CHAIN_DESC desc = standin::DescriptionOf(swapChain);
    Pixels pixels;
    pixels.width = int(desc.BufferDesc.Width);
    pixels.height = int(desc.BufferDesc.Height);
    pixels.channels = 4;
    pixels.bytes = standin::ReadBackBuffer(swapChain);
    return pixels;
}

TestProgram::TestProgram(ID3D10Device* device) : device(device)
{
    // The last numbers, 0 for POSITION and 1 for TEXCOORD, must agree with the attribute locations
    // bound below.
    signature = standin::d3d10::EncodeInputSignature({{"POSITION", 0, 0}, {"TEXCOORD", 0, 1}});
    const unsigned int vertex = Compile(GL_VERTEX_SHADER, vertexSource);
    const unsigned int fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    program = gl::CreateProgram();
    gl::AttachShader(program, vertex);
    gl::AttachShader(program, fragment);
    // Attribute locations take effect at linking, so they have to be bound before LinkProgram.
    gl::BindAttribLocation(program, 0, "position");
    gl::BindAttribLocation(program, 1, "texcoord");
    gl::LinkProgram(program);
    // Attached shaders are only marked here; OpenGL frees them once the program is deleted.
    gl::DeleteShader(vertex);
    gl::DeleteShader(fragment);
    GLint linked = GL_FALSE;
    gl::GetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // Binding point 0 and texture unit 0 are the slots that Apply fills in its pass.
    gl::UniformBlockBinding(program, gl::GetUniformBlockIndex(program, "Paint"), 0);
    // Uniform1i writes to the program in use, so this has to come first.
    gl::UseProgram(program);
    gl::Uniform1i(gl::GetUniformLocation(program, "image"), 0);

    // Dynamic usage with CPU write access is what lets Apply map the buffer with WRITE_DISCARD.
    D3D10_BUFFER_DESC desc{32, D3D10_USAGE_DYNAMIC, D3D10_BIND_CONSTANT_BUFFER,
                           D3D10_CPU_ACCESS_WRITE, 0};
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &uniforms), S_OK);
}

TestProgram::~TestProgram()
{
    // An empty pass replaces this program on the device before the program is deleted.
    standin::d3d10::ApplyPassProgram(device, standin::d3d10::PassProgram{});
    gl::DeleteProgram(program);
    if (uniforms != nullptr)
    {
        uniforms->Release();
    }
}

void TestProgram::Apply(const float color[4], unsigned int texture, unsigned int sampler)
{
    void* mapped = nullptr;
    ASSERT_EQ(uniforms->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    const float paint[8] = {color[0], color[1], color[2], color[3], texture != 0 ? 1.0f : 0.0f,
                            0.0f,     0.0f,     0.0f};
    std::memcpy(mapped, paint, sizeof(paint));
    uniforms->Unmap();
    standin::d3d10::PassProgram pass{};
    pass.program = program;
    pass.uniformBuffers[0] = standin::d3d10::GlBuffer(uniforms);
    pass.textures[0] = texture;
    pass.samplers[0] = sampler;
    pass.verticesFromAttributes = true;
    standin::d3d10::ApplyPassProgram(device, pass);
}

ID3D10InputLayout* TestProgram::CreateLayout()
{
    // The appended TEXCOORD lands at byte 12, after three 4-byte floats, which matches u in
    // Vertex. The caller releases the returned layout.
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D10_APPEND_ALIGNED_ELEMENT,
         D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D10InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements, 2, signature.data(), signature.size(), &layout),
              S_OK);
    return layout;
}

std::vector<Vertex> Quad(float left, float bottom, float right, float top, float z)
{
    return {{left, top, z, 0, 0},
            {right, top, z, 1, 0},
            {right, bottom, z, 1, 1},
            {left, bottom, z, 0, 1}};
}

const std::vector<uint32_t> quadIndices = {0, 1, 2, 0, 2, 3};

DXGI_SWAP_CHAIN_DESC WindowedSwapChainDesc(HWND window, UINT width, UINT height)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.RefreshRate = {0, 1};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    return desc;
}

void BindIndexedTriangles(ID3D10Device* device, ID3D10InputLayout* layout,
                          const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices)
{
    const D3D10_BUFFER_DESC vertexDesc{UINT(vertices.size() * sizeof(Vertex)), D3D10_USAGE_DEFAULT,
                                       D3D10_BIND_VERTEX_BUFFER, 0, 0};
    const D3D10_SUBRESOURCE_DATA vertexData{vertices.data(), 0, 0};
    const D3D10_BUFFER_DESC indexDesc{UINT(indices.size() * 4), D3D10_USAGE_DEFAULT,
                                      D3D10_BIND_INDEX_BUFFER, 0, 0};
    const D3D10_SUBRESOURCE_DATA indexData{indices.data(), 0, 0};
    ID3D10Buffer* vertexBuffer = nullptr;
    ID3D10Buffer* indexBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vertexDesc, &vertexData, &vertexBuffer), S_OK);
    ASSERT_EQ(device->CreateBuffer(&indexDesc, &indexData, &indexBuffer), S_OK);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    device->IASetInputLayout(layout);
    device->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    device->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R32_UINT, 0);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    vertexBuffer->Release();
    indexBuffer->Release();
}

void DrawIndexedTriangles(ID3D10Device* device, ID3D10InputLayout* layout,
                          const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices)
{
    BindIndexedTriangles(device, layout, vertices, indices);
    device->DrawIndexed(UINT(indices.size()), 0, 0);
}

void UnbindInput(ID3D10Device* device)
{
    device->IASetInputLayout(nullptr);
    ID3D10Buffer* none = nullptr;
    const UINT zero = 0;
    device->IASetVertexBuffers(0, 1, &none, &zero, &zero);
    device->IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
}

ID3D10DepthStencilState* StencilEqualState(ID3D10Device* device, UINT8 writeMask)
{
    D3D10_DEPTH_STENCIL_DESC equal{};
    equal.DepthEnable = FALSE;
    equal.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO;
    equal.DepthFunc = D3D10_COMPARISON_ALWAYS;
    equal.StencilEnable = TRUE;
    equal.StencilReadMask = 0xFF;
    equal.StencilWriteMask = writeMask;
    equal.FrontFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                       D3D10_COMPARISON_EQUAL};
    equal.BackFace = equal.FrontFace;
    ID3D10DepthStencilState* state = nullptr;
    EXPECT_EQ(device->CreateDepthStencilState(&equal, &state), S_OK);
    return state;
}
