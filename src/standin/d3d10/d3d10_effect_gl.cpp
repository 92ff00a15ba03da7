// Effects on OpenGL: a program per pass, the numeric globals kept in memory and uploaded to one
// uniform buffer when a pass is applied after they changed, a sampler object per SamplerState
// block, and a reference to each view set into a texture variable. Not reproduced: pass state,
// anisotropy, and an unset texture reads (0, 0, 0, 1), not zero.
#include "d3d10_compiled_effect.h"

#include "com_object.h"
#include "d3d10_device_access.h"
#include "gl_functions.h"
#include "report.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace standin::d3d10
{
namespace
{
// Turns a compiled effect into OpenGL objects and hands them out through Direct3D 10's effect
// interfaces. CreateEffectFromCompiled makes an Effect, whose Build creates the uniform buffer,
// the samplers and the variables before it links the passes, since linking looks up the samplers
// by position. After that, the setters on variables only change state kept in the Effect, and
// Pass::Apply passes that state on to the device in one step. Variables, techniques and passes
// belong to the Effect and point back into it, so pointers to them are good only while it lives.
// Failed lookups of variables and passes return shared invalid objects.
const char* const family = "d3d10";

using Device = ComObject<ID3D10Device>;
using View = ComObject<ID3D10ShaderResourceView>;

// The numeric globals sit at binding 0.
constexpr GLuint globalBlockBinding = 0;

// Variables and passes hold a pointer to the effect before its body is known, so the methods that
// call into it are defined after the class.
class Effect;

// The effect's own hold on its variables, whatever interface each one is handed out as.
class VariableHandle
{
  public:
    // The effect owns its variables as VariableHandle pointers, so deleting one has to reach the
    // derived class through a virtual destructor.
    virtual ~VariableHandle() = default;
    virtual ID3D10EffectVariable* Handle() = 0;
};

// The As... methods of the template below call these without arguments that depend on the
// template, so they must be declared before it. Their bodies need the finished classes and come
// later.
ID3D10EffectVectorVariable* InvalidVector();
ID3D10EffectMatrixVariable* InvalidMatrix();
ID3D10EffectShaderResourceVariable* InvalidShaderResource();

// A variable of an effect, handed out as the interface of its kind; without an effect, the invalid
// variable of that interface.
template <class Interface> class Variable : public Interface, public VariableHandle
{
  public:
    // The index is the variable's position in the effect's description, and the same number finds
    // its view. With a null effect the index is not used.
    Variable(Effect* effect, size_t index) : effect(effect), index(index) {}
    ID3D10EffectVariable* Handle() override { return this; }

    BOOL STDMETHODCALLTYPE IsValid() override { return effect != nullptr; }
    ID3D10EffectVectorVariable* STDMETHODCALLTYPE AsVector() override
    {
        return As(InvalidVector());
    }
    ID3D10EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override
    {
        return As(InvalidMatrix());
    }
    ID3D10EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() override
    {
        return As(InvalidShaderResource());
    }

  protected:
    Effect* const effect;
    const size_t index;

  private:
    // Picks the result at compile time, because `this` converts to Asked only when the variable
    // was made with that interface; an ordinary if would not compile for the other kinds. AsMatrix
    // on a vector variable, for example, returns the invalid matrix variable, whose SetMatrix
    // returns E_FAIL, so calls can be chained without a null check.
    template <class Asked> Asked* As(Asked* invalid)
    {
        if constexpr (std::is_same_v<Asked, Interface>)
        {
            return this;
        }
        else
        {
            return invalid;
        }
    }
};

class MatrixVariable final : public Variable<ID3D10EffectMatrixVariable>
{
  public:
    using Variable::Variable;
    HRESULT STDMETHODCALLTYPE SetMatrix(float* data) override;
};

class VectorVariable final : public Variable<ID3D10EffectVectorVariable>
{
  public:
    using Variable::Variable;
    HRESULT STDMETHODCALLTYPE SetFloatVector(float* data) override;
};

class ShaderResourceVariable final : public Variable<ID3D10EffectShaderResourceVariable>
{
  public:
    using Variable::Variable;
    HRESULT STDMETHODCALLTYPE SetResource(ID3D10ShaderResourceView* resource) override;
};

// Scalars: none of the As... calls that the stand-in offers applies to them.
class ScalarVariable final : public Variable<ID3D10EffectVariable>
{
  public:
    using Variable::Variable;
};

// One object, made on the first call, serves each later caller. That works because it has no
// effect and its setter stores nothing.
ID3D10EffectVectorVariable* InvalidVector()
{
    static VectorVariable invalid(nullptr, 0);
    return &invalid;
}

ID3D10EffectMatrixVariable* InvalidMatrix()
{
    static MatrixVariable invalid(nullptr, 0);
    return &invalid;
}

ID3D10EffectShaderResourceVariable* InvalidShaderResource()
{
    static ShaderResourceVariable invalid(nullptr, 0);
    return &invalid;
}

// The answer to a name the effect does not have. It is a scalar variable, so its As... calls lead
// on to the invalid variable of the interface asked for.
ID3D10EffectVariable* InvalidVariable()
{
    static ScalarVariable invalid(nullptr, 0);
    return &invalid;
}

// What a pass binds on one texture unit: the view of a texture variable, through a sampler.
struct TextureUnit
{
    // A position in the effect's variables, not a view. The view is looked up at each Apply, so
    // one set after linking is still found.
    size_t variable;
    GLuint sampler; // 0 for a texture that is only read with Load
};

// Holds what Effect::Link worked out for one pass, so that Effect::Apply only has to read it. The
// fields stay at their defaults in the shared invalid pass, which has neither effect nor
// description.
class Pass final : public ID3D10EffectPass
{
  public:
    Pass(Effect* effect, const EffectPass* description) : effect(effect), description(description)
    {
    }
    // The destructor deletes the program, so a copy would delete the same name twice.
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass()
    {
        // A pass that failed to link has no program, and neither has the shared invalid pass. The
        // latter is destroyed at program exit, and this test keeps it from calling OpenGL then.
        if (program != 0)
        {
            gl::DeleteProgram(program);
        }
    }

    BOOL STDMETHODCALLTYPE IsValid() override { return effect != nullptr; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_PASS_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE Apply(UINT flags) override;

    Effect* const effect;
    // Points into the effect's constant description, which is declared before the techniques and
    // so outlives each pass.
    const EffectPass* const description;
    GLuint program = 0;
    bool verticesFromAttributes = false;
    // GetDesc lends out a pointer to these bytes, so they must not change once the pass is linked.
    std::vector<unsigned char> signature;
    // The position here is the texture unit, in the order of the pass's texture bindings. Link
    // points the shader's sampler uniforms at the same numbers.
    std::vector<TextureUnit> units;
};

ID3D10EffectPass* InvalidPass()
{
    static Pass invalid(nullptr, nullptr);
    return &invalid;
}

class Technique final : public ID3D10EffectTechnique
{
  public:
    explicit Technique(const EffectTechnique& description) : description(description) {}

    BOOL STDMETHODCALLTYPE IsValid() override { return TRUE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_TECHNIQUE_DESC* desc) override
    {
        if (desc == nullptr)
        {
            return E_INVALIDARG;
        }
        *desc = {description.name.c_str(), UINT(passes.size()), 0};
        return S_OK;
    }
    ID3D10EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) override
    {
        // An index past the end gives the invalid pass, not null: with two passes, index 2 returns
        // an object whose Apply returns E_FAIL.
        return index < passes.size() ? passes[index].get() : InvalidPass();
    }

    const EffectTechnique& description;
    std::vector<std::unique_ptr<Pass>> passes;
};

// The effect whose pass the device draws with; one device exists at a time.
const Effect* appliedEffect = nullptr;

// Anisotropic filtering is drawn as trilinear: OpenGL 3.3 core has no anisotropy.
GLenum MinFilter(const EffectSampler& sampler)
{
    // OpenGL puts the filter within a level and the filter between levels into one value, so the
    // two settings are combined here. A nearest minFilter with a linear mipFilter gives
    // GL_NEAREST_MIPMAP_LINEAR. Each of the four results reads mip levels, so a texture needs a
    // complete chain over the levels it declares.
    const bool linear = sampler.minFilter == EffectFilterMode::Linear;
    if (sampler.mipFilter == EffectFilterMode::Linear)
    {
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
}

GLint AddressMode(EffectAddressMode mode)
{
    switch (mode)
    {
    case EffectAddressMode::Wrap:
        return GL_REPEAT;
    case EffectAddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case EffectAddressMode::Border:
        return GL_CLAMP_TO_BORDER;
    // Clamp leaves the switch for the return below, which also serves a value that is not listed.
    case EffectAddressMode::Clamp:
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

// Direct3D's default border colour, transparent black, is OpenGL's too.
GLuint CreateSampler(const EffectSampler& state)
{
    GLuint sampler = 0;
    gl::GenSamplers(1, &sampler);
    gl::SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(MinFilter(state)));
    gl::SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                          state.magFilter == EffectFilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    gl::SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(state.addressU));
    gl::SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(state.addressV));
    gl::SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(state.addressW));
    return sampler;
}

// A driver's log on one line, for the message and the report.
std::string OneLine(const char* log)
{
    std::string line(log);
    // Trailing line ends go first, as the loop below would otherwise leave them as spaces:
    // "a\nb\n" becomes "a b".
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
    {
        line.pop_back();
    }
    for (char& c : line)
    {
        c = c == '\n' ? ' ' : c;
    }
    return line;
}

// Returns a shader that the caller must delete, or 0 with the driver's message in log.
GLuint CompileStage(GLenum stage, const std::string& source, std::string& log)
{
    const GLuint shader = gl::CreateShader(stage);
    const char* text = source.c_str();
    // The null length array tells OpenGL that the text ends at its null character.
    gl::ShaderSource(shader, 1, &text, nullptr);
    gl::CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl::GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        // A longer log is cut to fit, with its terminator. The zeroes keep the text valid even if
        // nothing is written.
        char message[1024] = {};
        gl::GetShaderInfoLog(shader, sizeof(message), nullptr, message);
        log = OneLine(message);
        gl::DeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkProgram(const EffectPass& pass, std::string& log)
{
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, pass.vertexGlsl, log);
    if (vertex == 0)
    {
        return 0;
    }
    const GLuint pixel = CompileStage(GL_FRAGMENT_SHADER, pass.pixelGlsl, log);
    if (pixel == 0)
    {
        // The vertex stage compiled but has no program to belong to yet, so it has to be deleted
        // here.
        gl::DeleteShader(vertex);
        return 0;
    }
    // The attribute locations of the inputs are written into the vertex stage's GLSL.
    const GLuint program = gl::CreateProgram();
    gl::AttachShader(program, vertex);
    gl::AttachShader(program, pixel);
    gl::LinkProgram(program);
    // Deleting an attached shader only marks it. OpenGL frees it together with the program, so on
    // both paths below only the program is left to look after.
    gl::DeleteShader(vertex);
    gl::DeleteShader(pixel);
    GLint linked = GL_FALSE;
    gl::GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        char message[1024] = {};
        gl::GetProgramInfoLog(program, sizeof(message), nullptr, message);
        log = OneLine(message);
        gl::DeleteProgram(program);
        return 0;
    }
    return program;
}

class Effect final : public ComObject<ID3D10Effect>
{
  public:
    // The number of views is read from description, because compiled has already been moved from.
    // This relies on description being declared before views.
    Effect(Device* owner, CompiledEffect compiled)
        : ComObject("ID3D10Effect"), description(std::move(compiled)),
          views(description.variables.size())
    {
        device.Set(owner);
    }

    ~Effect() override
    {
        // Only the effect that was applied last may clear the device's pass; another effect's pass
        // must stay in place. The address is forgotten too, since a later effect could be
        // allocated at the same one.
        if (appliedEffect == this)
        {
            ApplyPassProgram(device.Get(), PassProgram{});
            appliedEffect = nullptr;
        }
        // A program in use is only deleted once no longer used.
        UseProgram(device.Get(), 0);
        // Members would otherwise be destroyed after this body. The passes are cleared here so
        // that their programs are gone before the bindings are forgotten at the end.
        techniques.clear();
        // OpenGL ignores the name 0, which is what an effect without numeric globals has here.
        gl::DeleteBuffers(1, &uniformBuffer);
        if (!samplers.empty())
        {
            gl::DeleteSamplers(GLsizei(samplers.size()), samplers.data());
        }
        // The device may still hold the deleted names as bound, and OpenGL may hand them out again.
        ForgetBindings(device.Get());
    }

    // Makes the OpenGL objects outside the constructor, so that a failure can be returned with a
    // message. After a false return the effect is unfinished, but what was made so far is in its
    // members, and the destructor deletes it.
    bool Build(std::string& error)
    {
        block.assign(size_t(description.uniformBlockSize), 0);
        // Both copies keep this size from here on, which the comparison in Apply and the copy in
        // Upload depend on.
        uploaded = block;
        if (!block.empty())
        {
            gl::GenBuffers(1, &uniformBuffer);
            // The zeroes are sent now because Apply uploads only what differs from `uploaded`. If
            // no global were ever set, the buffer would otherwise never be filled.
            Upload();
        }
        for (const EffectSampler& state : description.samplers)
        {
            samplers.push_back(CreateSampler(state));
        }
        for (size_t i = 0; i < description.variables.size(); ++i)
        {
            variables.push_back(MakeVariable(description.variables[i].kind, i));
        }
        for (const EffectTechnique& technique : description.techniques)
        {
            techniques.push_back(std::make_unique<Technique>(technique));
            for (const EffectPass& pass : technique.passes)
            {
                // The pass is stored before it is linked, so a failed one is still owned. Holding
                // it by pointer keeps its address fixed as the vector grows, which matters because
                // callers receive that address.
                techniques.back()->passes.push_back(std::make_unique<Pass>(this, &pass));
                if (!Link(*techniques.back()->passes.back(), error))
                {
                    error =
                        "pass '" + pass.name + "' of technique '" + technique.name + "': " + error;
                    return false;
                }
            }
        }
        return true;
    }

    BOOL STDMETHODCALLTYPE IsValid() override { return TRUE; }

    ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override
    {
        // A null or unknown name gives the number of variables, which fails the range test below.
        const size_t index = VariableIndex(name);
        return index < variables.size() ? variables[index]->Handle() : InvalidVariable();
    }

    ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override
    {
        for (const std::unique_ptr<Technique>& technique : techniques)
        {
            // Comparing a string with a null pointer is undefined, so the name is tested first.
            if (name != nullptr && technique->description.name == name)
            {
                return technique.get();
            }
        }
        return nullptr;
    }

    // Writes the matrix into the block in memory; the buffer is not touched until a pass is
    // applied. Null data is refused even for a variable that no shader reads.
    HRESULT SetMatrix(size_t index, const float* data)
    {
        const EffectVariable& variable = description.variables[index];
        if (data == nullptr)
        {
            return E_INVALIDARG;
        }
        // A variable that no shader reads has no place in the block.
        if (variable.offset < 0)
        {
            return S_OK;
        }
        if (!StoreEffectMatrix(variable, data, block.data(), block.size()))
        {
            return E_FAIL;
        }
        // Set only after a successful store, so a refused matrix causes no comparison in Apply.
        blockChanged = true;
        return S_OK;
    }

    HRESULT SetFloatVector(size_t index, const float* data)
    {
        const EffectVariable& variable = description.variables[index];
        if (data == nullptr)
        {
            return E_INVALIDARG;
        }
        // Tested before the offset, so a vector of another type is refused whether or not a shader
        // reads it.
        if (variable.scalarType != EffectScalarType::Float)
        {
            Report(family, "SetFloatVector", "only float vectors can be set");
            return E_INVALIDARG;
        }
        if (variable.offset < 0)
        {
            return S_OK;
        }
        // Only the variable's own components are copied, because the bytes after them may belong
        // to another variable. Three columns at offset 16 write bytes 16 to 27 and leave 28 to 31
        // alone.
        const size_t bytes = size_t(variable.columns) * sizeof(float);
        // In a block of 32 bytes, a vector of 12 bytes at offset 16 ends at 28 and fits, while one
        // at offset 24 would end at 36 and is refused.
        if (size_t(variable.offset) + bytes > block.size())
        {
            return E_FAIL;
        }
        std::memcpy(block.data() + variable.offset, data, bytes);
        blockChanged = true;
        return S_OK;
    }

    HRESULT SetResource(size_t index, ID3D10ShaderResourceView* resource)
    {
        auto* view = dynamic_cast<View*>(resource);
        // The cast gives null both for a null resource and for a view of some other class. Only
        // the second is an error; null empties the variable.
        if (resource != nullptr && view == nullptr)
        {
            return E_INVALIDARG;
        }
        // Seen by the next Apply. Until then the device goes on drawing with the view kept in
        // `applied`.
        views[index].Set(view);
        return S_OK;
    }

    void Apply(const Pass& pass)
    {
        // Setting a variable to the value it has changes nothing that draws read.
        if (blockChanged && std::memcmp(block.data(), uploaded.data(), block.size()) != 0)
        {
            Upload();
        }
        // Cleared even when the bytes turned out equal, so that the comparison is not repeated
        // until another variable is set.
        blockChanged = false;
        PassProgram program{};
        program.program = pass.program;
        program.verticesFromAttributes = pass.verticesFromAttributes;
        program.uniformBuffers[globalBlockBinding] = uniformBuffer;
        // Runs over all units, not only those of this pass, so that nothing stays behind from an
        // earlier one. For a pass with two textures, units 0 and 1 are filled, and from unit 2 on
        // the view is null and the sampler 0.
        for (size_t unit = 0; unit < textureUnits; ++unit)
        {
            View* view =
                unit < pass.units.size() ? views[pass.units[unit].variable].Get() : nullptr;
            // The device draws with these names until another pass is applied.
            applied[unit].Set(view);
            program.textures[unit] = GlTexture(view);
            program.samplers[unit] = unit < pass.units.size() ? pass.units[unit].sampler : 0;
        }
        ApplyPassProgram(device.Get(), program);
        appliedEffect = this;
    }

  private:
    // The class made here decides which As... call succeeds on the variable. Scalars, and a kind
    // that is not listed, end up as ScalarVariable.
    std::unique_ptr<VariableHandle> MakeVariable(EffectVariableKind kind, size_t index)
    {
        switch (kind)
        {
        case EffectVariableKind::Matrix:
            return std::make_unique<MatrixVariable>(this, index);
        case EffectVariableKind::Vector:
            return std::make_unique<VectorVariable>(this, index);
        case EffectVariableKind::Texture2D:
            return std::make_unique<ShaderResourceVariable>(this, index);
        case EffectVariableKind::Scalar:
            break;
        }
        return std::make_unique<ScalarVariable>(this, index);
    }

    // Returns the position of the first variable with this name. The number of variables stands
    // for "not found", also for a null name, and callers must test for it before using the result
    // as an index.
    size_t VariableIndex(const char* name) const
    {
        size_t index = 0;
        while (name != nullptr && index < description.variables.size() &&
               description.variables[index].name != name)
        {
            ++index;
        }
        return name != nullptr ? index : description.variables.size();
    }

    // Checks the pass's bindings against the effect, then links its program and fixes the
    // program's uniform block and texture units. The samplers must exist by now. On failure error
    // is set, and Build adds the names of the pass and the technique in front.
    bool Link(Pass& pass, std::string& error)
    {
        const EffectPass& source = *pass.description;
        // Apply fills arrays of this fixed length, so further textures would have no unit.
        if (source.textures.size() > textureUnits)
        {
            error = "more than 16 textures";
            return false;
        }
        std::vector<InputSignatureEntry> inputs;
        for (const EffectInput& input : source.inputs)
        {
            if (input.location < 0 || unsigned(input.location) >= inputSlots)
            {
                error = "vertex input locations past 15";
                return false;
            }
            inputs.push_back({input.semanticName, input.semanticIndex, unsigned(input.location)});
        }
        pass.signature = EncodeInputSignature(inputs);
        for (const EffectTextureBinding& binding : source.textures)
        {
            const size_t texture = VariableIndex(binding.texture.c_str());
            // Finds the sampler by name in the description; Build created the OpenGL samplers in
            // the same order, so the position fits both lists. If the binding names no sampler,
            // the result of the search is ignored and the unit gets 0.
            size_t sampler = 0;
            while (sampler < description.samplers.size() &&
                   description.samplers[sampler].name != binding.sampler)
            {
                ++sampler;
            }
            if (texture == description.variables.size() ||
                (!binding.sampler.empty() && sampler == samplers.size()))
            {
                error = "the texture '" + binding.texture + "' or sampler '" + binding.sampler +
                        "' is not a variable of the effect";
                return false;
            }
            pass.units.push_back({texture, binding.sampler.empty() ? 0 : samplers[sampler]});
        }

        std::string log;
        pass.program = LinkProgram(source, log);
        // A plain text search: a vertex stage that mentions either built-in anywhere, even in a
        // comment, counts as making its own vertices.
        pass.verticesFromAttributes = source.vertexGlsl.find("gl_VertexID") == std::string::npos &&
                                      source.vertexGlsl.find("gl_InstanceID") == std::string::npos;
        if (pass.program == 0)
        {
            error = "OpenGL refuses the program: " + log;
            return false;
        }
        if (!description.uniformBlockName.empty())
        {
            const GLuint blockIndex =
                gl::GetUniformBlockIndex(pass.program, description.uniformBlockName.c_str());
            // A pass may use none of the numeric globals, and its program then has no such block.
            // That is not an error.
            if (blockIndex != GL_INVALID_INDEX)
            {
                gl::UniformBlockBinding(pass.program, blockIndex, globalBlockBinding);
            }
        }
        // Uniform1i writes to the program in use, so this one has to be made current before the
        // loop.
        UseProgram(device.Get(), pass.program);
        for (size_t unit = 0; unit < source.textures.size(); ++unit)
        {
            const GLint location =
                gl::GetUniformLocation(pass.program, source.textures[unit].uniformName.c_str());
            // The location is -1 for a texture that the linker dropped because nothing reads it.
            // Its unit stays reserved, so the numbering of the others does not shift.
            if (location >= 0)
            {
                // The program remembers this value, so Apply only has to bind textures and
                // samplers to the units.
                gl::Uniform1i(location, GLint(unit));
            }
        }
        return true;
    }

    // The one place that writes the uniform buffer. It updates `uploaded` at the same time,
    // because Apply trusts that copy to match the buffer.
    void Upload()
    {
        UploadUniformBuffer(device.Get(), uniformBuffer, block.data(), block.size());
        std::memcpy(uploaded.data(), block.data(), block.size());
    }

    // Declared first, so that the OpenGL context outlives everything below.
    Held<Device> device;
    // Passes and techniques keep pointers and references into this, and GetDesc lends out its
    // strings, so it must stay unchanged for the life of the effect.
    const CompiledEffect description;
    std::vector<unsigned char> block;
    std::vector<unsigned char> uploaded; // the block as the uniform buffer holds it
    bool blockChanged = false;
    GLuint uniformBuffer = 0;
    std::vector<GLuint> samplers;  // by SamplerState block
    std::vector<Held<View>> views; // by variable
    // Kept apart from `views`, so that replacing a variable's view after Apply does not release
    // one that the device still draws with.
    Held<View> applied[textureUnits];
    std::vector<std::unique_ptr<VariableHandle>> variables;
    std::vector<std::unique_ptr<Technique>> techniques;
};

// A null effect marks the shared invalid variable. Its setter reports failure and stores nothing;
// the two setters below do the same.
HRESULT MatrixVariable::SetMatrix(float* data)
{
    return effect != nullptr ? effect->SetMatrix(index, data) : E_FAIL;
}

HRESULT VectorVariable::SetFloatVector(float* data)
{
    return effect != nullptr ? effect->SetFloatVector(index, data) : E_FAIL;
}

HRESULT ShaderResourceVariable::SetResource(ID3D10ShaderResourceView* resource)
{
    return effect != nullptr ? effect->SetResource(index, resource) : E_FAIL;
}

HRESULT Pass::GetDesc(D3D10_PASS_DESC* desc)
{
    // Tested first because the invalid pass has no description to read the name from.
    if (effect == nullptr)
    {
        return E_FAIL;
    }
    if (desc == nullptr)
    {
        return E_INVALIDARG;
    }
    // The stand-in's passes set no pipeline state, so the state fields stay zero.
    *desc = D3D10_PASS_DESC{};
    desc->Name = description->name.c_str();
    // The name and the signature are lent, not copied: the caller must not free them or use them
    // after the effect is gone.
    desc->pIAInputSignature = signature.data();
    desc->IAInputSignatureSize = signature.size();
    return S_OK;
}

// The flags are ignored. The work is done in the effect, which holds the block and the views that
// the pass refers to.
HRESULT Pass::Apply(UINT)
{
    if (effect == nullptr)
    {
        return E_FAIL;
    }
    effect->Apply(*this);
    return S_OK;
}
} // namespace

// Takes over the compiled description and builds the effect from it. `created` is written only on
// success, and error is meant for the E_FAIL case, where Build has described the failure.
HRESULT CreateEffectFromCompiled(ID3D10Device* device, CompiledEffect effect,
                                 ID3D10Effect** created, std::string& error)
{
    auto* owner = dynamic_cast<Device*>(device);
    if (owner == nullptr || created == nullptr)
    {
        return E_INVALIDARG;
    }
    auto* made = new (std::nothrow) Effect(owner, std::move(effect));
    if (made == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    bool built = false;
    // Build fills vectors and allocates variables and passes, which report lack of memory by
    // throwing. It is turned into a result code here, as callers of Direct3D expect.
    try
    {
        built = made->Build(error);
    }
    catch (const std::bad_alloc&)
    {
        made->Drop();
        return E_OUTOFMEMORY;
    }
    if (!built)
    {
        made->Drop();
        return E_FAIL;
    }
    *created = made;
    return S_OK;
}
} // namespace standin::d3d10
