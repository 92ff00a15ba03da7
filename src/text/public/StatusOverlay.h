/*
 * Keeps three short texts ready to draw over the scene, each with its own buffers and colour, all
 * sharing one font. Create comes first, then each frame sets the three values before drawing. The
 * destructor releases nothing, so Destroy has to be called.
 */
#pragma once

#include <windows.h>
#include <d3d10.h>

#include "Matrix4.h"

class FontRenderer;

// One line of overlay text: its buffers, sized for the line's capacity, and its colour.
struct TextLine
{
    int maxLength;
    ID3D10Buffer* vertexBuffer;
    ID3D10Buffer* indexBuffer;
    int vertexCount;
    int indexCount;
    float red;
    float green;
    float blue;
};

// The three status lines in the window's top-left corner: frame rate, processor load, latency.
class StatusOverlay
{
  public:
    // FontRenderer::LayoutText writes six vertices per visible glyph, so 16 characters can take 96
    // vertices and 32 can take 192.
    static constexpr int frameRateCapacity = 16;
    static constexpr int cpuCapacity = 16;
    static constexpr int latencyCapacity = 32;

    StatusOverlay() : font(nullptr), frameRateLine(nullptr), cpuLine(nullptr), latencyLine(nullptr)
    {
    }
    StatusOverlay(const StatusOverlay&) = delete;
    StatusOverlay& operator=(const StatusOverlay&) = delete;
    ~StatusOverlay() {}

    bool Create(ID3D10Device* device, HWND window, int screenWidth, int screenHeight,
                Matrix4 baseViewMatrix);
    void Destroy();
    // False when the line cannot be rebuilt, as when Map fails; the main loop then ends without
    // presenting. A rate of 0 shows red.
    bool SetFrameRate(int framesPerSecond);
    bool SetCpu(int percent);
    bool SetLatency(int milliseconds);
    void SetMatrices(Matrix4 world, Matrix4 ortho);
    void Draw(ID3D10Device* device);

    bool CreateLine(TextLine* line, int capacity, ID3D10Device* device);
    bool UpdateLine(TextLine* line, const char* text, int x, int y, float red, float green,
                    float blue);
    void DrawLine(ID3D10Device* device, TextLine* line);
    void BindLineBuffers(ID3D10Device* device, TextLine* line);
    void ReleaseLine(TextLine* line);

    int screenWidth;
    int screenHeight;
    FontRenderer* font;
    TextLine* frameRateLine;
    TextLine* cpuLine;
    TextLine* latencyLine;
};
