#pragma once

// A colour of overlay text: red, green, blue and alpha, each from 0.0 to 1.0.
struct Color4
{
    float red;
    float green;
    float blue;
    float alpha;
};
