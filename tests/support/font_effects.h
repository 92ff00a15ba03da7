// Small effect files of the tests' own, written into a run tree in place of the shipped one.
#pragma once

#include <string>

namespace font_effects
{
// The declarations every font effect shares: the five variables, the sampler, the vertex shader.
inline const std::string common = R"(matrix worldMatrix;
matrix viewMatrix;
matrix projectionMatrix;
Texture2D shaderTexture;
float4 pixColor;

SamplerState glyphSampler
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Clamp;
    AddressV = Clamp;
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
    corner.position.w = 1.0f;
    fragment.position = mul(corner.position, worldMatrix);
    fragment.position = mul(fragment.position, viewMatrix);
    fragment.position = mul(fragment.position, projectionMatrix);
    fragment.uv = corner.uv;
    return fragment;
}

float4 SolidPixelShader(GlyphFragment fragment) : SV_TARGET
{
    return float4(pixColor.rgb, 1.0f);
}

// Blue over the upper half of each quad only.
float4 UpperHalfPixelShader(GlyphFragment fragment) : SV_TARGET
{
    clip(0.5f - fragment.uv.y);
    return float4(0.0f, 0.0f, 1.0f, 1.0f);
}
)";

inline std::string Pass(const char* name, const char* pixelShader)
{
    return std::string("    pass ") + name +
           "\n    {\n"
           "        SetVertexShader(CompileShader(vs_4_0, GlyphVertexShader()));\n"
           "        SetPixelShader(CompileShader(ps_4_0, " +
           pixelShader +
           "()));\n"
           "        SetGeometryShader(NULL);\n"
           "    }\n";
}

inline std::string Technique(const char* name, const std::string& passes)
{
    return std::string("technique10 ") + name + "\n{\n" + passes + "}\n";
}

// Whole quads in pixColor.
inline const std::string solid =
    common + Technique("FontTechnique", Pass("p0", "SolidPixelShader"));

// Pass 0 fills each quad in pixColor, pass 1 paints its upper half blue.
inline const std::string twoPasses =
    common +
    Technique("FontTechnique", Pass("p0", "SolidPixelShader") + Pass("p1", "UpperHalfPixelShader"));

inline const std::string noPasses = common + Technique("FontTechnique", "");

inline const std::string otherTechniqueOnly =
    common + Technique("OtherTechnique", Pass("p0", "SolidPixelShader"));

// A declaration whose value is missing.
inline const std::string syntaxError = common + "\n\n\n\n\n\n\nfloat4 broken = ;\n" +
                                       Technique("FontTechnique", Pass("p0", "SolidPixelShader"));
} // namespace font_effects
