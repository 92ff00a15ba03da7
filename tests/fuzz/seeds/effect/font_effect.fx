// Font effect: draws each glyph quad in pixColor where the font texture has ink.

matrix worldMatrix;
matrix viewMatrix;
matrix projectionMatrix;
Texture2D shaderTexture;
float4 pixColor;

SamplerState glyphSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

struct GlyphVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct GlyphFragment
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

GlyphFragment GlyphVertexShader(GlyphVertex corner)
{
    GlyphFragment fragment;

    // The vertex buffer holds x, y, z only.
    corner.position.w = 1.0f;
    fragment.position = mul(corner.position, worldMatrix);
    fragment.position = mul(fragment.position, viewMatrix);
    fragment.position = mul(fragment.position, projectionMatrix);
    fragment.uv = corner.uv;
    return fragment;
}

float4 GlyphPixelShader(GlyphFragment fragment) : SV_TARGET
{
    // Ink is white in every channel; its coverage scales the colour.
    float coverage = shaderTexture.Sample(glyphSampler, fragment.uv).r;

    // Without blending, a pixel with no ink must keep what is behind it.
    clip(coverage - 0.5f / 255.0f);
    return float4(pixColor.rgb * coverage, 1.0f);
}

technique10 FontTechnique
{
    pass pass0
    {
        SetVertexShader(CompileShader(vs_4_0, GlyphVertexShader()));
        SetPixelShader(CompileShader(ps_4_0, GlyphPixelShader()));
        SetGeometryShader(NULL);
    }
}
