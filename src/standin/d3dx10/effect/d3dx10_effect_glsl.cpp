/*
 * Translates the SPIR-V of one stage to GLSL 3.30 core text with SPIRV-Cross, and reads from it
 * the stage's inputs and outputs, the layout of the global variables and the textures it samples.
 * The readers run before the text is generated, because some of them also rename blocks and
 * samplers, and the text takes the names set by then. Each reader returns false with an error at
 * the first thing it does not support, which ends the translation. The list of sampler pairs comes
 * from the caller and grows from stage to stage.
 */
#include "d3dx10_effect_glsl.h"

#include <spirv_cross/spirv_glsl.hpp>

#include <cctype>
#include <exception>
#include <new>

namespace standin
{
namespace
{
// HLSL semantics ignore case, so they are brought to upper case: "TexCoord0" in one stage and
// "TEXCOORD0" in the other then compare equal and give the same varying name.
std::string Semantic(const spirv_cross::CompilerGLSL& compiler, spirv_cross::ID id)
{
    std::string semantic = compiler.get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE);
    for (char& c : semantic)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can have.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return semantic;
}

// Appends one entry for each value that is not a built-in. On failure the entries read so far stay
// in the list, so the caller must not use it.
bool ReadValues(const spirv_cross::CompilerGLSL& compiler,
                const spirv_cross::SmallVector<spirv_cross::Resource>& resources,
                std::vector<StageValue>& values, std::string& error)
{
    for (const spirv_cross::Resource& resource : resources)
    {
        // Built-ins such as the output position have their own variables in GLSL and are not
        // linked by name or location.
        if (compiler.has_decoration(resource.id, spv::DecorationBuiltIn))
        {
            continue;
        }
        const spirv_cross::SPIRType& type = compiler.get_type(resource.type_id);
        // Float is assumed first and replaced for int and uint below; other base types, bool among
        // them, are refused.
        StageValue value{
            Semantic(compiler, resource.id),
            static_cast<int>(compiler.get_decoration(resource.id, spv::DecorationLocation)),
            EffectScalarType::Float, static_cast<int>(type.vecsize)};
        if (type.basetype == spirv_cross::SPIRType::Int)
        {
            value.scalarType = EffectScalarType::Int;
        }
        else if (type.basetype == spirv_cross::SPIRType::UInt)
        {
            value.scalarType = EffectScalarType::Uint;
        }
        else if (type.basetype != spirv_cross::SPIRType::Float)
        {
            error = "the type of '" + value.semantic + "' is not supported between stages";
            return false;
        }
        // Scalars and vectors have one column; a float4x4 has four and is refused.
        if (type.columns != 1 || !type.array.empty())
        {
            error =
                "matrices and arrays are not supported between stages ('" + value.semantic + "')";
            return false;
        }
        values.push_back(value);
    }
    return true;
}

// Names a varying by its semantic in both stages, so that GLSL 3.30 links the two by name.
void NameVaryings(spirv_cross::CompilerGLSL& compiler,
                  const spirv_cross::SmallVector<spirv_cross::Resource>& resources)
{
    for (const spirv_cross::Resource& resource : resources)
    {
        if (!compiler.has_decoration(resource.id, spv::DecorationBuiltIn))
        {
            compiler.set_name(resource.id, "fx_varying_" + Semantic(compiler, resource.id));
        }
    }
}

// Accepts at most one uniform buffer, the one named "$Global" that glslang makes of the loose
// global variables. A cbuffer of the source has another name and is refused. A stage without
// buffers succeeds with hasBlock left false.
bool ReadBlock(spirv_cross::CompilerGLSL& compiler, const spirv_cross::ShaderResources& resources,
               GlslStage& out, std::string& error)
{
    for (const spirv_cross::Resource& resource : resources.uniform_buffers)
    {
        if (compiler.get_name(resource.base_type_id) != "$Global" || out.hasBlock)
        {
            error = "constant buffers other than the global variables are not supported";
            return false;
        }
        const spirv_cross::SPIRType& type = compiler.get_type(resource.base_type_id);
        out.hasBlock = true;
        out.blockSize = static_cast<int>(compiler.get_declared_struct_size(type));
        for (unsigned i = 0; i < type.member_types.size(); ++i)
        {
            const spirv_cross::SPIRType& member = compiler.get_type(type.member_types[i]);
            // Offset and size are in bytes within the block. The transposed flag can be set only
            // for a matrix, as other members have one column.
            out.block.push_back(
                {compiler.get_member_name(type.self, i),
                 static_cast<int>(compiler.type_struct_member_offset(type, i)),
                 static_cast<int>(compiler.get_declared_struct_member_size(type, i)),
                 member.columns > 1 &&
                     compiler.has_member_decoration(type.self, i, spv::DecorationRowMajor)});
        }
        // A GLSL identifier may not contain '$', and the effect reports the block to its user
        // under this name, so the text must use the same one.
        compiler.set_name(resource.base_type_id, globalBlockName);
    }
    return true;
}

// HLSL keeps textures and samplers apart, while GLSL 3.30 reads through a uniform that is both.
// Each combination the shader uses becomes one such uniform, named after its position in the pair
// list.
bool CombineSamplers(spirv_cross::CompilerGLSL& compiler, SamplerPairs& pairs, GlslStage& out,
                     std::string& error)
{
    // Stands in for the sampler where a texture is read without one, as Load does. It has to exist
    // before the combined samplers are built; such a pair gets an empty sampler name.
    const spirv_cross::VariableID dummy = compiler.build_dummy_sampler_for_combined_images();
    compiler.build_combined_image_samplers();
    for (const spirv_cross::CombinedImageSampler& combined : compiler.get_combined_image_samplers())
    {
        const spirv_cross::SPIRType& image = compiler.get_type_from_variable(combined.image_id);
        const std::string texture = compiler.get_name(combined.image_id);
        if (image.image.dim != spv::Dim2D || image.image.arrayed || image.image.ms)
        {
            error = "only Texture2D textures are supported ('" + texture + "')";
            return false;
        }
        const std::string sampler =
            combined.sampler_id == dummy ? std::string() : compiler.get_name(combined.sampler_id);
        // With the pairs (A, S) and (B, S) known, (B, S) is found at 1 and becomes "fx_sampler1",
        // while (A, T) is new, is appended at 2 and becomes "fx_sampler2". Known pairs keep their
        // number, so shaders translated earlier stay valid.
        std::size_t index = 0;
        while (index < pairs.size() &&
               (pairs[index].first != texture || pairs[index].second != sampler))
        {
            ++index;
        }
        if (index == pairs.size())
        {
            pairs.emplace_back(texture, sampler);
        }
        const std::string uniform = "fx_sampler" + std::to_string(index);
        compiler.set_name(combined.combined_id, uniform);
        out.textures.push_back({uniform, texture, sampler});
    }
    return true;
}
} // namespace

bool TranslateToGlsl(std::vector<std::uint32_t> spirv, ShaderStage stage, SamplerPairs& pairs,
                     GlslStage& out, std::string& error)
{
    try
    {
        spirv_cross::CompilerGLSL compiler(std::move(spirv));
        spirv_cross::CompilerGLSL::Options options = compiler.get_common_options();
        options.version = 330;
        options.es = false;
        // Keeps explicit binding numbers, which GLSL 3.30 lacks, out of the text; blocks and
        // samplers are found by name instead.
        options.enable_420pack_extension = false;
        // The shader writes Direct3D's clip space, depth from 0 to w; GL wants -w to w.
        options.vertex.fixup_clipspace = stage == ShaderStage::Vertex;
        // Clip-space y points up in Direct3D and in GL alike, so it is left as the shader writes
        // it.
        options.vertex.flip_vert_y = false;
        compiler.set_common_options(options);

        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        if (!resources.storage_buffers.empty() || !resources.storage_images.empty() ||
            !resources.push_constant_buffers.empty() || !resources.atomic_counters.empty())
        {
            error = "read-write resources are not supported";
            return false;
        }
        // The first reader that fails skips the rest, so error holds its message; out may be
        // partly filled by then.
        if (!ReadValues(compiler, resources.stage_inputs, out.inputs, error) ||
            !ReadValues(compiler, resources.stage_outputs, out.outputs, error) ||
            !ReadBlock(compiler, resources, out, error) ||
            !CombineSamplers(compiler, pairs, out, error))
        {
            return false;
        }
        // Only the side that faces the other stage is renamed: outputs of the vertex shader,
        // inputs of the pixel shader.
        NameVaryings(compiler, stage == ShaderStage::Vertex ? resources.stage_outputs
                                                            : resources.stage_inputs);
        out.glsl = compiler.compile();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // Passed on, so that a lack of memory is not reported as an error of the shader.
        throw;
    }
    catch (const std::exception& failure)
    {
        error = std::string("cannot translate the shader to GLSL: ") + failure.what();
        return false;
    }
}
} // namespace standin
