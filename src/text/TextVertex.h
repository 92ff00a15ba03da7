#pragma once

#include <cstddef>

// One vertex of overlay text: position, then texture coordinates. Vertex buffers and the input
// layout rely on this exact packing, 20 bytes with no gaps.
struct TextVertex
{
    float x;
    float y;
    float z;
    float u;
    float v;
};

static_assert(sizeof(TextVertex) == 20, "TextVertex must be five packed floats");
static_assert(offsetof(TextVertex, x) == 0, "position starts the vertex");
static_assert(offsetof(TextVertex, y) == 4);
static_assert(offsetof(TextVertex, z) == 8);
static_assert(offsetof(TextVertex, u) == 12, "texture coordinates follow the position");
static_assert(offsetof(TextVertex, v) == 16);
