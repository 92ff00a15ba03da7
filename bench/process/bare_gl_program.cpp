// The reference program: the client's visible job written bare on SDL2 + OpenGL 3.3. An 800 x 600
// borderless window centred on the screen with a D24S8 depth-stencil buffer; every frame clears
// colour, depth and stencil, lays out its three lines of text again with the client's font texture
// and glyph table, uploads and draws them with one shader that discards where there is no ink, and
// swaps without waiting for the vertical blank. A receiver thread spins on a non-blocking UDP
// socket meanwhile, as the client's does. Runs until it is asked to quit (SIGTERM included).
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <SDL.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The vertex shader has half of the width and height written in as 400 and 300; change them
// together.
constexpr int width = 800;
constexpr int height = 600;
constexpr int firstCharacter = 32;
// Codes 32 to 126, the printable ASCII characters.
constexpr int glyphCount = 95;
constexpr float glyphHeight = 16.0f;
// Used for the space and for every character outside the table.
constexpr float spaceAdvance = 3.0f;
constexpr float glyphSpacing = 1.0f;
// Counts the closing zero, so a line shows at most 31 characters.
constexpr int lineCapacity = 32;

// `left` and `right` are texture coordinates; `width` is in pixels.
struct Glyph
{
    float left = 0.0f;
    float right = 0.0f;
    float width = 0.0f;
};

// The attribute pointers set in main depend on this layout: three floats of position, then two of
// texture coordinates.
struct Vertex
{
    float x, y, z, u, v;
};

// One record a line: the code, a space, the character, then left, right and width.
bool ReadGlyphs(const std::string& path, Glyph* glyphs)
{
    std::ifstream file(path);
    std::string line;
    // Records are taken by their order, not by the code written in them: the first line is
    // character 32, the next 33.
    for (int i = 0; i < glyphCount; ++i)
    {
        if (!std::getline(file, line) || line.size() < 4)
        {
            return false;
        }
        // The character is stepped over by position, as it may itself be a space or a digit. In
        // "65 A 0.1 0.2 7" it is at 3 and the scan starts at 4.
        const size_t character = line.find(' ') + 1;
        if (std::sscanf(line.c_str() + character + 1, "%f %f %f", &glyphs[i].left, &glyphs[i].right,
                        &glyphs[i].width) != 3)
        {
            return false;
        }
    }
    return true;
}

// The font texture: a DDS file of uncompressed 32-bit texels, red first.
GLuint LoadFontTexture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // The 4 bytes of the magic word and the 124 of the DDS header.
    constexpr size_t headerBytes = 128;
    if (bytes.size() < headerBytes || std::memcmp(bytes.data(), "DDS ", 4) != 0)
    {
        return 0;
    }
    // The header keeps the height before the width, at bytes 12 and 16.
    uint32_t textureHeight = 0;
    uint32_t textureWidth = 0;
    std::memcpy(&textureHeight, &bytes[12], 4);
    std::memcpy(&textureWidth, &bytes[16], 4);
    // A file cut short is refused here, or the upload would read past the end of `bytes`.
    if (bytes.size() < headerBytes + size_t(textureWidth) * textureHeight * 4)
    {
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only one level is uploaded. The default filter expects mipmaps, and without them the texture
    // would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(textureWidth), GLsizei(textureHeight), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, &bytes[headerBytes]);
    return texture;
}

// Takes pixels measured from the window's centre: x from -400 to 400 becomes -1 to 1. The z of the
// vertex is not used.
const char* const vertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
out vec2 texel;
void main()
{
    gl_Position = vec4(position.x / 400.0, position.y / 300.0, 0.0, 1.0);
    texel = uv;
}
)";

// The red channel is the ink. The limit is half of one 8-bit step, so a texel of 0 is dropped and
// one of 1 is kept. Blending is never turned on; scaling the colour by the coverage fades the
// edges into the black background.
const char* const fragmentShader = R"(#version 330 core
uniform sampler2D font;
uniform vec4 color;
in vec2 texel;
out vec4 pixel;
void main()
{
    float coverage = texture(font, texel).r;
    if (coverage < 0.5 / 255.0)
        discard;
    pixel = vec4(color.rgb * coverage, 1.0);
}
)";

// Does not report a compile error itself: the link then fails, and LinkProgram returns 0.
GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint LinkProgram()
{
    const GLuint program = glCreateProgram();
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexShader);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentShader);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Only marks the shaders for deletion; they last as long as they are attached to the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? program : 0;
}

// The glyph quads of a text whose top-left corner is at (x, y) pixels from the window's top left,
// in coordinates centred on the window; the number of vertices written.
int LayOut(const Glyph* glyphs, const char* text, int x, int y, Vertex* vertices)
{
    // For x = 20 and y = 20 the pen starts at -380, the top is 280 and the bottom 264.
    float pen = float(x - width / 2);
    const float top = float(height / 2 - y);
    const float bottom = top - glyphHeight;
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        const int index = static_cast<unsigned char>(*c) - firstCharacter;
        // Index 0 is the space. It and characters outside the table draw nothing and only move the
        // pen.
        if (index <= 0 || index >= glyphCount)
        {
            pen += spaceAdvance;
            continue;
        }
        const Glyph& glyph = glyphs[index];
        const float right = pen + glyph.width;
        const Vertex quad[6] = {
            {pen, top, 0, glyph.left, 0},    {right, bottom, 0, glyph.right, 1},
            {pen, bottom, 0, glyph.left, 1}, {pen, top, 0, glyph.left, 0},
            {right, top, 0, glyph.right, 0}, {right, bottom, 0, glyph.right, 1}};
        // The caller must leave room for 6 vertices a character; 31 characters need 186 of the 192
        // in main.
        std::memcpy(&vertices[count], quad, sizeof(quad));
        count += 6;
        pen = right + glyphSpacing;
    }
    return count;
}

// Each line has its own vertex array and buffer; `y` is the top of the text in pixels from the
// window's top.
struct Line
{
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    int y = 0;
    float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    char text[lineCapacity] = {};
};

// Spins on a non-blocking socket until told to stop, as the client's receiver does.
void Receive(const std::atomic<bool>& running)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one.
    bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    char datagram[64];
    while (running.load(std::memory_order_relaxed))
    {
        // With nothing to read the call returns at once, so the loop keeps a core busy. What it
        // returns is not used.
        [[maybe_unused]] const ssize_t got = recv(socket, datagram, sizeof(datagram), 0);
    }
    close(socket);
}
} // namespace

int main(int, char**)
{
    Glyph glyphs[glyphCount];
    if (!ReadGlyphs(OMBRIX_ASSETS_DIR "/data/fontdata.txt", glyphs))
    {
        std::fprintf(stderr, "bare program: no glyph table in %s\n", OMBRIX_ASSETS_DIR);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        SDL_Log("SDL_Init: %s", SDL_GetError());
        return 1;
    }
    // SDL takes these into account when it creates the window and the context, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr)
    {
        SDL_Log("no OpenGL context: %s", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    const GLuint texture = LoadFontTexture(OMBRIX_ASSETS_DIR "/data/font.dds");
    const GLuint program = LinkProgram();
    if (texture == 0 || program == 0)
    {
        std::fprintf(stderr, "bare program: no font texture or no program\n");
        return 1;
    }
    glUseProgram(program);
    // Texture unit 0 is the active one by default, and LoadFontTexture left the font bound there.
    glUniform1i(glGetUniformLocation(program, "font"), 0);
    const GLint colorLocation = glGetUniformLocation(program, "color");
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    Line lines[3];
    const int tops[3] = {20, 40, 60};
    for (int i = 0; i < 3; ++i)
    {
        Line& line = lines[i];
        line.y = tops[i];
        glGenVertexArrays(1, &line.vertexArray);
        glBindVertexArray(line.vertexArray);
        glGenBuffers(1, &line.buffer);
        // Must be bound before the attribute pointers are set, as each pointer remembers the
        // buffer bound at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, line.buffer);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
    }
    // These two texts never change, yet they are laid out and uploaded every frame like the first.
    std::strcpy(lines[1].text, "Cpu: 0%");
    std::strcpy(lines[2].text, "Latency: 0 ms");

    // Shared with the receiver: clearing it ends both the frame loop and the receiver's.
    std::atomic<bool> running{true};
    std::thread receiver(Receive, std::cref(running));
    int framesPerSecond = 0;
    int frames = 0;
    Uint32 secondStart = SDL_GetTicks();
    Vertex vertices[lineCapacity * 6];
    while (running)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            // SDL turns SIGTERM into this event too.
            if (event.type == SDL_QUIT)
            {
                running = false;
            }
        }
        ++frames;
        // Shows the frames of the last full second, and 0 until the first has passed. The unsigned
        // difference stays right when the tick counter wraps.
        if (SDL_GetTicks() - secondStart >= 1000)
        {
            framesPerSecond = frames;
            frames = 0;
            secondStart = SDL_GetTicks();
        }
        std::snprintf(lines[0].text, sizeof(lines[0].text), "Fps: %d", framesPerSecond);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        for (Line& line : lines)
        {
            const int count = LayOut(glyphs, line.text, 20, line.y, vertices);
            glBindVertexArray(line.vertexArray);
            // The vertex array does not keep this binding, and the upload below goes to whatever
            // buffer is bound here.
            glBindBuffer(GL_ARRAY_BUFFER, line.buffer);
            // Replaces the whole store, so the driver need not wait for the last frame's draw.
            // "Cpu: 0%" has 6 drawn glyphs, so 36 vertices of 20 bytes, or 720 bytes.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(Vertex)), vertices,
                         GL_STREAM_DRAW);
            glUniform4fv(colorLocation, 1, line.color);
            glDrawArrays(GL_TRIANGLES, 0, count);
        }
        SDL_GL_SwapWindow(window);
    }
    // `running` is false by now, so the receiver leaves its loop. A thread destroyed without a
    // join would end the program abnormally.
    receiver.join();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
