/*
 * Parses one small effect source and checks the two halves of the result: the HLSL left for the
 * shader compiler and the structure read out of the effect syntax. The first test compares the
 * HLSL byte by byte with the source, the second checks names, states and positions. The two belong
 * together, since a position reported for the HLSL is true to the file only while blanking moves
 * nothing.
 */
#include "d3dx10_effect_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Holds cases that could mislead a parser: a keyword inside a comment, both kinds of line ending,
// tabs, and a vertex shader defined after the technique that names it.
const std::string effectSource = "float4 tint; // technique10 in a comment\r\n"
                                 "SamplerState linearSampler\r\n"
                                 "{\r\n"
                                 "    Filter = MIN_MAG_MIP_POINT;\r\n"
                                 "    AddressU = Wrap;\r\n"
                                 "};\r\n"
                                 "float4 PS(float4 p : SV_POSITION) : SV_TARGET { return tint; }\n"
                                 "technique10 T\n"
                                 "{\n"
                                 "\tpass P { SetVertexShader(CompileShader(vs_4_0, VS()));\n"
                                 "\t         SetPixelShader(CompileShader(ps_4_0, PS())); }\n"
                                 "}\n"
                                 "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }\n";
} // namespace

TEST(EffectParser, BlanksTheEffectBlocksAndKeepsEveryOtherByteInPlace)
{
    const standin::ParsedEffect parsed = standin::ParseEffect(effectSource);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].text;
    ASSERT_EQ(parsed.hlsl.size(), effectSource.size());

    const std::size_t bodyBegin = effectSource.find("{\r\n    Filter");
    // The end lies just past the closing brace, so the semicolon of the sampler's declaration must
    // survive.
    const std::size_t bodyEnd = effectSource.find("};") + 1;
    const std::size_t techniqueBegin = effectSource.find("technique10 T");
    const std::size_t techniqueEnd = effectSource.find("}\nfloat4 VS") + 1;
    for (std::size_t i = 0; i < effectSource.size(); ++i)
    {
        // Both ranges are half open, and line breaks inside them are kept so that later lines hold
        // their numbers.
        const bool blank =
            (i >= bodyBegin && i < bodyEnd) || (i >= techniqueBegin && i < techniqueEnd);
        const char c = effectSource[i];
        if (!blank || c == '\n' || c == '\r')
        {
            ASSERT_EQ(parsed.hlsl[i], c) << "byte " << i;
        }
        else
        {
            ASSERT_EQ(parsed.hlsl[i], ' ') << "byte " << i;
        }
    }
}

TEST(EffectParser, ReadsTheStructureWithTruePositions)
{
    const standin::ParsedEffect parsed = standin::ParseEffect(effectSource);
    ASSERT_EQ(parsed.variables.size(), 1u);
    EXPECT_EQ(parsed.variables[0].variable.name, "tint");
    EXPECT_EQ(parsed.variables[0].at.line, 1);
    // Columns count from 1: "float4 " takes seven, so the name starts at 8.
    EXPECT_EQ(parsed.variables[0].at.column, 8);

    ASSERT_EQ(parsed.samplers.size(), 1u);
    // The one Filter value sets the minification and the mip filter alike.
    EXPECT_EQ(parsed.samplers[0].minFilter, standin::EffectFilterMode::Point);
    EXPECT_EQ(parsed.samplers[0].mipFilter, standin::EffectFilterMode::Point);
    EXPECT_EQ(parsed.samplers[0].addressU, standin::EffectAddressMode::Wrap);
    // The source does not set AddressV, so this is the default.
    EXPECT_EQ(parsed.samplers[0].addressV, standin::EffectAddressMode::Clamp);

    ASSERT_EQ(parsed.techniques.size(), 1u);
    ASSERT_EQ(parsed.techniques[0].passes.size(), 1u);
    const standin::ParsedPass& pass = parsed.techniques[0].passes[0];
    EXPECT_EQ(pass.name, "P");
    EXPECT_EQ(pass.vertex.entry, "VS");
    EXPECT_EQ(pass.vertex.at.line, 10);
    // The position is that of the entry point's name, not of the SetVertexShader call around it.
    EXPECT_EQ(pass.vertex.at.column, 49); // a tab is one column
    EXPECT_EQ(pass.pixel.entry, "PS");
    EXPECT_EQ(pass.pixel.at.line, 11);

    // In source order, including the function that follows the technique.
    EXPECT_EQ(parsed.functions, (std::vector<std::string>{"PS", "VS"}));
}
