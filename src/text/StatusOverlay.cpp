/*
 * Shows three measured numbers as coloured text through Direct3D 10. Create makes the font before
 * the lines, because each line starts with a text that the font lays out. Later a setter composes
 * a string and hands it to UpdateLine, which has the font write quads into a temporary array and
 * copies them to the line's vertex buffer. Draw only binds buffers and sets colours, so a text is
 * drawn again until its setter replaces it.
 */
#include "StatusOverlay.h"

#include "FontRenderer.h"

#include <charconv>
#include <cstring>
#include <new>

namespace
{
// Must match the six vertices, two separate triangles, that FontRenderer::LayoutText writes per
// drawn character; the buffer sizes rest on it.
constexpr int verticesPerGlyph = 6;
constexpr int lineX = 20;
constexpr int frameRateY = 20;
constexpr int cpuY = 40;
constexpr int latencyY = 60;
constexpr int largestShownValue = 9999;

// Room for the longest prefix, the eleven characters of the lowest integer, a suffix and the zero.
constexpr int textStorage = 32;

struct Rgb
{
    float red;
    float green;
    float blue;
};
constexpr Rgb textGreen{0.0f, 1.0f, 0.0f};
constexpr Rgb textYellow{1.0f, 1.0f, 0.0f};
constexpr Rgb textRed{1.0f, 0.0f, 0.0f};

// The size of text isn't checked. The longest result is "Latency: " with 9 characters, a number
// with 11, " ms" with 3 and the zero, 24 of the 32 in textStorage.
void ComposeText(char* text, const char* prefix, int value, const char* suffix)
{
    char tempString[12];
    // to_chars writes no terminating zero, so one of the twelve bytes is held back for it;
    // -2147483648 fills the other eleven.
    const std::to_chars_result converted =
        std::to_chars(tempString, tempString + sizeof(tempString) - 1, value);
    *converted.ptr = '\0';
    std::strcpy(text, prefix);
    std::strcat(text, tempString);
    std::strcat(text, suffix);
}
} // namespace

bool StatusOverlay::Create(ID3D10Device* device, HWND window, int screenWidth, int screenHeight,
                           Matrix4 baseViewMatrix)
{
    // UpdateLine positions text by these sizes, so they are stored before the loop fills the
    // lines.
    this->screenWidth = screenWidth;
    this->screenHeight = screenHeight;

    font = new (std::nothrow) FontRenderer;
    if (font == nullptr)
    {
        return false;
    }
    if (!font->Create(device, window, baseViewMatrix))
    {
        return false;
    }

    struct LineSetUp
    {
        // Points at the member itself, so Destroy can reach a line whose buffers could not be
        // made.
        TextLine** line;
        int capacity;
        const char* initialText;
        int y;
    };
    const LineSetUp lines[] = {
        {&frameRateLine, frameRateCapacity, "Fps: 0", frameRateY},
        {&cpuLine, cpuCapacity, "Cpu: 0%", cpuY},
        {&latencyLine, latencyCapacity, "Latency: 0 ms", latencyY},
    };
    for (const LineSetUp& setUp : lines)
    {
        *setUp.line = new (std::nothrow) TextLine;
        if (*setUp.line == nullptr)
        {
            return false;
        }
        if (!CreateLine(*setUp.line, setUp.capacity, device))
        {
            return false;
        }
        if (!UpdateLine(*setUp.line, setUp.initialText, lineX, setUp.y, textGreen.red,
                        textGreen.green, textGreen.blue))
        {
            return false;
        }
    }
    return true;
}

// Works after a partial Create and when called twice, since whatever is missing or already
// released is null.
void StatusOverlay::Destroy()
{
    TextLine** const lines[] = {&frameRateLine, &cpuLine, &latencyLine};
    for (TextLine** line : lines)
    {
        if (*line != nullptr)
        {
            ReleaseLine(*line);
            delete *line;
            *line = nullptr;
        }
    }
    if (font != nullptr)
    {
        font->Destroy();
        delete font;
        font = nullptr;
    }
}

bool StatusOverlay::CreateLine(TextLine* line, int capacity, ID3D10Device* device)
{
    // Nulled before anything can fail, because ReleaseLine tests both pointers and new leaves them
    // unset.
    line->vertexBuffer = nullptr;
    line->indexBuffer = nullptr;
    line->maxLength = capacity;
    line->vertexCount = capacity * verticesPerGlyph;

    TextVertex* vertices = new (std::nothrow) TextVertex[line->vertexCount];
    if (vertices == nullptr)
    {
        return false;
    }
    std::memset(vertices, 0, sizeof(TextVertex) * line->vertexCount);

    line->indexCount = line->vertexCount;
    UINT* indices = new (std::nothrow) UINT[line->indexCount];
    if (indices == nullptr)
    {
        delete[] vertices;
        return false;
    }
    // LayoutText emits its vertices in triangle order, so the indices just count up.
    for (int i = 0; i < line->indexCount; ++i)
    {
        indices[i] = static_cast<UINT>(i);
    }

    D3D10_BUFFER_DESC vertexBufferDesc;
    vertexBufferDesc.ByteWidth = sizeof(TextVertex) * line->vertexCount;
    // UpdateLine's discarding Map needs a dynamic buffer with CPU write access; the indices never
    // change and need neither.
    vertexBufferDesc.Usage = D3D10_USAGE_DYNAMIC;
    vertexBufferDesc.BindFlags = D3D10_BIND_VERTEX_BUFFER;
    vertexBufferDesc.CPUAccessFlags = D3D10_CPU_ACCESS_WRITE;
    vertexBufferDesc.MiscFlags = 0;
    D3D10_SUBRESOURCE_DATA vertexData;
    vertexData.pSysMem = vertices;
    vertexData.SysMemPitch = 0;
    vertexData.SysMemSlicePitch = 0;

    D3D10_BUFFER_DESC indexBufferDesc;
    indexBufferDesc.ByteWidth = sizeof(UINT) * line->indexCount;
    indexBufferDesc.Usage = D3D10_USAGE_DEFAULT;
    indexBufferDesc.BindFlags = D3D10_BIND_INDEX_BUFFER;
    indexBufferDesc.CPUAccessFlags = 0;
    indexBufferDesc.MiscFlags = 0;
    D3D10_SUBRESOURCE_DATA indexData;
    indexData.pSysMem = indices;
    indexData.SysMemPitch = 0;
    indexData.SysMemSlicePitch = 0;

    // The index buffer is only made once the vertex buffer exists; the temporaries go either way.
    const bool created =
        SUCCEEDED(device->CreateBuffer(&vertexBufferDesc, &vertexData, &line->vertexBuffer)) &&
        SUCCEEDED(device->CreateBuffer(&indexBufferDesc, &indexData, &line->indexBuffer));
    delete[] vertices;
    delete[] indices;
    return created;
}

bool StatusOverlay::UpdateLine(TextLine* line, const char* text, int x, int y, float red,
                               float green, float blue)
{
    line->red = red;
    line->green = green;
    line->blue = blue;

    // LayoutText has no bound of its own, so this check keeps it inside the array. The colour is
    // already stored by now, so a refused text leaves the old glyphs in the new colour.
    if (std::strlen(text) > static_cast<size_t>(line->maxLength))
    {
        return false;
    }

    TextVertex* vertices = new (std::nothrow) TextVertex[line->vertexCount];
    if (vertices == nullptr)
    {
        return false;
    }
    // The full capacity is copied and drawn whatever the text's length. Zeroed vertices form
    // triangles without area, so nothing remains of a longer earlier text.
    std::memset(vertices, 0, sizeof(TextVertex) * line->vertexCount);

    // Moves the origin from the top-left corner to the centre, with y pointing up: at 800 by 600,
    // (20, 20) becomes (-380, 280).
    const float drawX = static_cast<float>(x - screenWidth / 2);
    const float drawY = static_cast<float>(screenHeight / 2 - y);
    font->LayoutText(vertices, text, drawX, drawY);

    void* verticesPtr = nullptr;
    if (FAILED(line->vertexBuffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &verticesPtr)))
    {
        delete[] vertices;
        return false;
    }
    std::memcpy(verticesPtr, vertices, sizeof(TextVertex) * line->vertexCount);
    line->vertexBuffer->Unmap();
    delete[] vertices;
    return true;
}

bool StatusOverlay::SetFrameRate(int framesPerSecond)
{
    if (framesPerSecond > largestShownValue)
    {
        framesPerSecond = largestShownValue;
    }
    char fpsString[textStorage];
    ComposeText(fpsString, "Fps: ", framesPerSecond, "");

    // 60 and above stays green, 30 to 59 turns yellow, and below 30, negatives included, the
    // second test replaces yellow with red.
    Rgb color = textGreen;
    if (framesPerSecond < 60)
    {
        color = textYellow;
    }
    if (framesPerSecond < 30)
    {
        color = textRed;
    }
    return UpdateLine(frameRateLine, fpsString, lineX, frameRateY, color.red, color.green,
                      color.blue);
}

bool StatusOverlay::SetCpu(int percent)
{
    // The value isn't capped: even 2147483647 gives 5 + 10 + 1 = 16 characters, exactly
    // cpuCapacity.
    char cpuString[textStorage];
    ComposeText(cpuString, "Cpu: ", percent, "%");
    return UpdateLine(cpuLine, cpuString, lineX, cpuY, textGreen.red, textGreen.green,
                      textGreen.blue);
}

bool StatusOverlay::SetLatency(int milliseconds)
{
    if (milliseconds > largestShownValue)
    {
        milliseconds = largestShownValue;
    }
    char latencyString[textStorage];
    ComposeText(latencyString, "Latency: ", milliseconds, " ms");
    return UpdateLine(latencyLine, latencyString, lineX, latencyY, textGreen.red, textGreen.green,
                      textGreen.blue);
}

void StatusOverlay::SetMatrices(Matrix4 world, Matrix4 ortho)
{
    font->SetMatrices(world, ortho);
}

void StatusOverlay::Draw(ID3D10Device* device)
{
    DrawLine(device, frameRateLine);
    DrawLine(device, cpuLine);
    DrawLine(device, latencyLine);
}

// The lines share one font and its single colour variable, so the colour is set again before each
// draw.
void StatusOverlay::DrawLine(ID3D10Device* device, TextLine* line)
{
    BindLineBuffers(device, line);
    const Color4 pixelColor = {line->red, line->green, line->blue, 1.0f};
    font->SetColor(pixelColor);
    font->DrawIndexed(device, line->indexCount);
}

void StatusOverlay::BindLineBuffers(ID3D10Device* device, TextLine* line)
{
    const UINT stride = sizeof(TextVertex);
    const UINT offset = 0;
    device->IASetVertexBuffers(0, 1, &line->vertexBuffer, &stride, &offset);
    // The format must agree with the 32-bit UINT indices that CreateLine stores.
    device->IASetIndexBuffer(line->indexBuffer, DXGI_FORMAT_R32_UINT, 0);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void StatusOverlay::ReleaseLine(TextLine* line)
{
    if (line->vertexBuffer != nullptr)
    {
        line->vertexBuffer->Release();
        line->vertexBuffer = nullptr;
    }
    if (line->indexBuffer != nullptr)
    {
        line->indexBuffer->Release();
        line->indexBuffer = nullptr;
    }
}
