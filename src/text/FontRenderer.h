#pragma once

#include <windows.h>
#include <d3d10.h>

#include "Matrix4.h"
#include "Color4.h"
#include "GlyphMetrics.h"
#include "TextVertex.h"

// The bitmap font: the effect, input layout and texture that draw text, the glyph table read from
// the font's metrics file, and the layout of text into textured quads.
class FontRenderer
{
  public:
    // Table entry i holds the character with code firstCharacter + i.
    static constexpr int glyphCount = 95;
    static constexpr int firstCharacter = 32;

    FontRenderer()
        : effect(nullptr), technique(nullptr), layout(nullptr), worldMatrixVariable(nullptr),
          viewMatrixVariable(nullptr), projectionMatrixVariable(nullptr), textureVariable(nullptr),
          colorVariable(nullptr), texture(nullptr), glyphs(nullptr)
    {
    }
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;
    ~FontRenderer() {}

    bool Create(ID3D10Device* device, HWND window, Matrix4 baseView);
    void Destroy();
    void SetMatrices(Matrix4 world, Matrix4 ortho);
    void SetColor(Color4 color);
    void DrawIndexed(ID3D10Device* device, int indexCount);

    bool LoadEffect(ID3D10Device* device, HWND window);
    void ReleaseEffect();
    bool LoadTexture(ID3D10Device* device);
    void ReleaseTexture();
    bool LoadGlyphTable();
    void ReleaseGlyphTable();
    void LayoutText(TextVertex* vertices, const char* text, float drawX, float drawY) const;

    Matrix4 baseViewMatrix;
    ID3D10Effect* effect;
    ID3D10EffectTechnique* technique;
    ID3D10InputLayout* layout;
    ID3D10EffectMatrixVariable* worldMatrixVariable;
    ID3D10EffectMatrixVariable* viewMatrixVariable;
    ID3D10EffectMatrixVariable* projectionMatrixVariable;
    ID3D10EffectShaderResourceVariable* textureVariable;
    ID3D10EffectVectorVariable* colorVariable;
    ID3D10ShaderResourceView* texture;
    GlyphMetrics* glyphs;
};
