// D3DX10CreateEffectFromFileW for the Windows tests: the effect's structure read by the project's
// own parser, each pass's shaders compiled by the platform's D3DCompile and bound on its device.
// Not supported: effect pools, pass state assignments, geometry shaders, annotations, constant
// buffers other than the globals, variables other than matrices, vectors and textures; clip()
// compiles to nothing, for compilers that lack it (a pixel it would drop is drawn).
#include <windows.h>

#include <initguid.h>

#include <d3d10.h>
#include <d3d11shader.h>
#include <d3dcompiler.h>
#include <d3dx10.h>

#include "d3dx10_effect_parser.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using standin::EffectAddressMode;
using standin::EffectFilterMode;
using standin::EffectMatrixStorage;
using standin::EffectVariableKind;

// The element of `items` (unique pointers to what has a name) with that name, or null.
template <typename Items> auto FindByName(const Items& items, const char* name)
{
    // Items are tried in order, so the first of two with the same name wins. The result is
    // borrowed: the container's unique pointer still owns the object.
    for (const auto& item : items)
    {
        if (item->name == name)
        {
            return item.get();
        }
    }
    // The return type is deduced, so this null must have the same pointer type as item.get(). A
    // bare nullptr would give the function two different return types and not compile.
    return decltype(items.front().get())(nullptr);
}

// Drops one COM reference and nulls the caller's own pointer, taken by reference, so a second call
// on the same pointer does nothing. Null is accepted, which lets the destructors run on objects
// that were only partly built.
template <typename T> void ReleaseAndClear(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

// The constants one compiled shader reads: its copy of the globals and where it binds them.
struct StageConstants
{
    // The register the compiler chose for the globals. It can differ between the vertex and the
    // pixel shader of one pass, so each stage keeps its own.
    UINT slot = 0;
    // CPU copy of the whole globals buffer, zero-filled by Reflect at the size the compiler
    // reports. Variable::Store writes into it, and Pass::Apply uploads it in one piece.
    std::vector<unsigned char> image;
    ID3D10Buffer* buffer = nullptr;
    // Starts true so that the first Apply uploads the image even when no variable was set; the GPU
    // buffer is created without initial data. Later only Store sets it again.
    bool dirty = true;
};

// A texture or sampler slot of one shader, by the effect name bound there.
struct StageBinding
{
    std::string name;
    UINT slot;
};

// All that one shader of a pass needs at Apply time. Compile fills the code and Reflect the rest.
// It has no destructor: ~Pass releases the code and the buffer, so a copied Stage would hold
// references it doesn't own.
struct Stage
{
    // Kept after the shader object is made, because Pass::GetDesc hands out a pointer into the
    // vertex stage's bytes.
    ID3DBlob* code = nullptr;
    StageConstants constants;
    std::vector<StageBinding> textures;
    std::vector<StageBinding> samplers;
    // Set only if the shader has a $Globals buffer. While it is false, constants.buffer is null
    // and the slot means nothing, so Apply checks this first.
    bool hasConstants = false;
};

// Where one variable lies in one shader's copy of the globals.
struct Placement
{
    // Points into a Stage inside a Pass. Passes live on the heap behind unique pointers, so the
    // address survives the move into the technique's vector, but it dangles once the pass is
    // destroyed.
    StageConstants* constants;
    // Offset and size are in bytes, as shader reflection reports them, and are used directly as
    // positions in the image.
    UINT offset;
    UINT size;
};

// Pass keeps a pointer to its Effect, while Effect owns passes through its techniques. This
// declaration breaks the circle, and Pass::Apply is defined below Effect because it uses Effect's
// members.
class Effect;

// One class plays all three supported variable types, so the As... methods can return the same
// object without looking at its kind. The check comes later: a setter that doesn't fit the kind
// returns E_FAIL. Setters only record values; the device sees them at the next Pass::Apply.
class Variable final : public ID3D10EffectMatrixVariable,
                       public ID3D10EffectVectorVariable,
                       public ID3D10EffectShaderResourceVariable
{
  public:
    // Makes the placeholder that lookups return for an unknown name. Its valid flag stays false,
    // so IsValid reports it and SetMatrix, SetFloatVector and SetResource refuse it.
    Variable() = default;
    Variable(std::string name, EffectVariableKind kind, EffectMatrixStorage storage)
        : name(std::move(name)), kind(kind), storage(storage), valid(true)
    {
    }
    ~Variable() { ReleaseAndClear(resource); }

    const std::string name;
    const EffectVariableKind kind = EffectVariableKind::Scalar;
    const EffectMatrixStorage storage = EffectMatrixStorage::Transposed;
    const bool valid = false;
    // One entry for each compiled shader whose globals contain the variable. A matrix found in
    // both shaders of two passes has four entries, and Store writes all four. Empty if no shader
    // holds it; setting it then succeeds and changes nothing.
    std::vector<Placement> placements;
    // Holds one reference of its own, taken in SetResource and dropped on replacement or in the
    // destructor. Null means no texture, and Apply then binds null to the slot.
    ID3D10ShaderResourceView* resource = nullptr;

    WINBOOL STDMETHODCALLTYPE IsValid() override { return valid; }
    ID3D10EffectType* STDMETHODCALLTYPE GetType() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_VARIABLE_DESC*) override { return E_NOTIMPL; }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT) override { return nullptr; }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(const char*) override
    {
        return nullptr;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetMemberByIndex(UINT) override { return nullptr; }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetMemberByName(const char*) override
    {
        return nullptr;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetMemberBySemantic(const char*) override
    {
        return nullptr;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetElement(UINT) override { return nullptr; }
    ID3D10EffectConstantBuffer* STDMETHODCALLTYPE GetParentConstantBuffer() override
    {
        return nullptr;
    }
    // Null marks a type that isn't supported. The three supported conversions return this, which
    // the compiler adjusts to the matching base class, so the addresses can differ for one
    // variable.
    ID3D10EffectScalarVariable* STDMETHODCALLTYPE AsScalar() override { return nullptr; }
    ID3D10EffectVectorVariable* STDMETHODCALLTYPE AsVector() override { return this; }
    ID3D10EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override { return this; }
    ID3D10EffectStringVariable* STDMETHODCALLTYPE AsString() override { return nullptr; }
    ID3D10EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() override
    {
        return this;
    }
    ID3D10EffectRenderTargetViewVariable* STDMETHODCALLTYPE AsRenderTargetView() override
    {
        return nullptr;
    }
    ID3D10EffectDepthStencilViewVariable* STDMETHODCALLTYPE AsDepthStencilView() override
    {
        return nullptr;
    }
    ID3D10EffectConstantBuffer* STDMETHODCALLTYPE AsConstantBuffer() override { return nullptr; }
    ID3D10EffectShaderVariable* STDMETHODCALLTYPE AsShader() override { return nullptr; }
    ID3D10EffectBlendVariable* STDMETHODCALLTYPE AsBlend() override { return nullptr; }
    ID3D10EffectDepthStencilVariable* STDMETHODCALLTYPE AsDepthStencil() override
    {
        return nullptr;
    }
    ID3D10EffectRasterizerVariable* STDMETHODCALLTYPE AsRasterizer() override { return nullptr; }
    ID3D10EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetRawValue(void*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRawValue(void*, UINT, UINT) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE SetMatrix(float* data) override
    {
        if (!valid || kind != EffectVariableKind::Matrix)
        {
            return E_FAIL;
        }
        // The caller gives 16 floats row by row. With transposed storage each column becomes four
        // consecutive floats: for row 0, column 3, stored[3] takes data[12], so a translation kept
        // in the fourth row ends up at the end of the first three stored rows. Other storage keeps
        // the caller's order.
        float stored[16];
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 4; ++column)
            {
                stored[row * 4 + column] = storage == EffectMatrixStorage::Transposed
                                               ? data[column * 4 + row]
                                               : data[row * 4 + column];
            }
        }
        return Store(stored, sizeof(stored));
    }
    HRESULT STDMETHODCALLTYPE GetMatrix(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMatrixArray(float*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMatrixArray(float*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(float*, UINT, UINT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(float*, UINT, UINT) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE SetBoolVector(WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIntVector(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFloatVector(float* value) override
    {
        if (!valid || kind != EffectVariableKind::Vector)
        {
            return E_FAIL;
        }
        // Four floats are read from the caller even if the shader declares a shorter vector; Store
        // cuts the copy to the declared size.
        return Store(value, 4 * sizeof(float));
    }
    HRESULT STDMETHODCALLTYPE GetBoolVector(WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIntVector(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFloatVector(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoolVectorArray(WINBOOL*, UINT, UINT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIntVectorArray(int*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFloatVectorArray(float*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBoolVectorArray(WINBOOL*, UINT, UINT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIntVectorArray(int*, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float*, UINT, UINT) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE SetResource(ID3D10ShaderResourceView* view) override
    {
        if (!valid || kind != EffectVariableKind::Texture2D)
        {
            return E_FAIL;
        }
        // The new view gets its reference before the old one is dropped. If both are the same view
        // and this variable holds the last reference, the reverse order would destroy it before it
        // is stored again.
        if (view != nullptr)
        {
            view->AddRef();
        }
        ReleaseAndClear(resource);
        resource = view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResource(ID3D10ShaderResourceView**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetResourceArray(ID3D10ShaderResourceView**, UINT, UINT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResourceArray(ID3D10ShaderResourceView**, UINT, UINT) override
    {
        return E_NOTIMPL;
    }

  private:
    // The value goes into every shader's copy of the globals that holds the variable.
    HRESULT Store(const void* value, UINT size)
    {
        for (const Placement& place : placements)
        {
            // Copies the smaller of the two sizes. A float3 takes 12 of the 16 bytes offered,
            // because the next 4 may belong to another variable packed behind it. A 4x4 matrix
            // sent to a 48-byte place likewise loses its last four floats.
            std::memcpy(place.constants->image.data() + place.offset, value,
                        size < place.size ? size : place.size);
            // Marks just the shaders that hold this variable, so Apply skips the upload for the
            // others.
            place.constants->dirty = true;
        }
        return S_OK;
    }
};

// Owns both compiled stages, their constant buffers and the shader objects. Build fills it in a
// fixed order: compile, reflect, create shaders. Destroying it at any point of that order works,
// since the pointers not yet filled are null.
class Pass final : public ID3D10EffectPass
{
  public:
    Pass(Effect* effect, std::string name) : effect(effect), name(std::move(name)) {}
    ~Pass()
    {
        for (Stage* stage : {&vertex, &pixel})
        {
            ReleaseAndClear(stage->code);
            ReleaseAndClear(stage->constants.buffer);
        }
        ReleaseAndClear(vertexShader);
        ReleaseAndClear(pixelShader);
    }

    // A plain pointer with no reference taken. The effect owns the pass, so counting here would
    // make a cycle that never reaches zero.
    Effect* const effect;
    const std::string name;
    Stage vertex;
    Stage pixel;
    ID3D10VertexShader* vertexShader = nullptr;
    ID3D10PixelShader* pixelShader = nullptr;

    WINBOOL STDMETHODCALLTYPE IsValid() override { return true; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_PASS_DESC* desc) override
    {
        if (desc == nullptr)
        {
            return E_INVALIDARG;
        }
        *desc = {};
        // Name and signature point into this pass's own memory. They stay usable only as long as
        // the effect lives, and the caller must not free them.
        desc->Name = name.c_str();
        // The whole vertex shader serves as its input signature.
        desc->pIAInputSignature = static_cast<BYTE*>(vertex.code->GetBufferPointer());
        desc->IAInputSignatureSize = vertex.code->GetBufferSize();
        // All bits set, so that no sample is masked out when a caller passes this on to the blend
        // state.
        desc->SampleMask = 0xffffffff;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderDesc(D3D10_PASS_SHADER_DESC*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGeometryShaderDesc(D3D10_PASS_SHADER_DESC*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderDesc(D3D10_PASS_SHADER_DESC*) override
    {
        return E_NOTIMPL;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT) override { return nullptr; }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(const char*) override
    {
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE Apply(UINT flags) override;
    HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3D10_STATE_BLOCK_MASK*) override
    {
        return E_NOTIMPL;
    }
};

// Owns its passes and hands out borrowed pointers to them. An unknown index or name gives null,
// unlike the variable lookups of Effect, which return a placeholder object.
class Technique final : public ID3D10EffectTechnique
{
  public:
    explicit Technique(std::string name) : name(std::move(name)) {}

    const std::string name;
    std::vector<std::unique_ptr<Pass>> passes;

    WINBOOL STDMETHODCALLTYPE IsValid() override { return true; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_TECHNIQUE_DESC* desc) override
    {
        if (desc == nullptr)
        {
            return E_INVALIDARG;
        }
        *desc = {};
        desc->Name = name.c_str();
        desc->Passes = UINT(passes.size());
        return S_OK;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT) override { return nullptr; }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(const char*) override
    {
        return nullptr;
    }
    ID3D10EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) override
    {
        return index < passes.size() ? passes[index].get() : nullptr;
    }
    ID3D10EffectPass* STDMETHODCALLTYPE GetPassByName(const char* passName) override
    {
        return FindByName(passes, passName);
    }
    HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3D10_STATE_BLOCK_MASK*) override
    {
        return E_NOTIMPL;
    }
};

// An effect sampler by name, with the state object made for it. The struct releases nothing
// itself; ~Effect drops the reference for each entry.
struct Sampler
{
    std::string name;
    ID3D10SamplerState* state;
};

// The root that owns techniques, variables and samplers; only this object is reference counted.
// Technique, pass and variable pointers given to callers are borrowed and end with the last
// Release.
class Effect final : public ID3D10Effect
{
  public:
    // The effect keeps its own reference on the device, because Build and each Apply use it long
    // after the creating call has returned.
    explicit Effect(ID3D10Device* device) : device(device) { device->AddRef(); }
    ~Effect()
    {
        // Passes and variables go first, then the samplers, and the device reference last, so it
        // is held until the objects made from the device have been let go. The placements left in
        // the variables dangle after the first line, but no destructor reads them.
        techniques.clear();
        variables.clear();
        for (Sampler& sampler : samplers)
        {
            ReleaseAndClear(sampler.state);
        }
        device->Release();
    }

    ID3D10Device* const device;
    std::vector<std::unique_ptr<Technique>> techniques;
    std::vector<std::unique_ptr<Variable>> variables;
    std::vector<Sampler> samplers;
    // The shared placeholder for failed lookups. Callers can chain a lookup, a conversion and a
    // setter without a null check and get E_FAIL at the end. SetResource refuses it, so its
    // resource stays null.
    Variable invalid;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr)
        {
            return E_POINTER;
        }
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ID3D10Effect))
        {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied before the delete, since the member no longer exists afterwards.
        const ULONG left = --references;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

    WINBOOL STDMETHODCALLTYPE IsValid() override { return true; }
    WINBOOL STDMETHODCALLTYPE IsPool() override { return false; }
    HRESULT STDMETHODCALLTYPE GetDevice(ID3D10Device** out) override
    {
        if (out == nullptr)
        {
            return E_POINTER;
        }
        // The caller receives a reference of its own and must release it.
        device->AddRef();
        *out = device;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3D10_EFFECT_DESC*) override { return E_NOTIMPL; }
    ID3D10EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT) override
    {
        return nullptr;
    }
    ID3D10EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(const char*) override
    {
        return nullptr;
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) override
    {
        if (index < variables.size())
        {
            // Variable inherits ID3D10EffectVariable three times, once through each typed
            // interface, so a direct conversion would be ambiguous. Going through the matrix
            // interface picks one of them, and the same one in each lookup here.
            return static_cast<ID3D10EffectMatrixVariable*>(variables[index].get());
        }
        return static_cast<ID3D10EffectMatrixVariable*>(&invalid);
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByName(const char* name) override
    {
        return static_cast<ID3D10EffectMatrixVariable*>(Find(name));
    }
    ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(const char*) override
    {
        return static_cast<ID3D10EffectMatrixVariable*>(&invalid);
    }
    ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT index) override
    {
        return index < techniques.size() ? techniques[index].get() : nullptr;
    }
    ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(const char* name) override
    {
        return FindByName(techniques, name);
    }
    HRESULT STDMETHODCALLTYPE Optimize() override { return S_OK; }
    WINBOOL STDMETHODCALLTYPE IsOptimized() override { return false; }

    // Does not return null: a name that isn't there gives the placeholder. Reflect tests its valid
    // flag, and Apply reads its null resource.
    Variable* Find(const std::string& name)
    {
        Variable* variable = FindByName(variables, name.c_str());
        return variable != nullptr ? variable : &invalid;
    }

    // The pointer is borrowed, with no reference added. An unknown name gives null, which Direct3D
    // takes as its default sampler state.
    ID3D10SamplerState* FindSampler(const std::string& name)
    {
        for (const Sampler& sampler : samplers)
        {
            if (sampler.name == name)
            {
                return sampler.state;
            }
        }
        return nullptr;
    }

  private:
    // Starts at one for the creator. D3DX10CreateEffectFromFileW passes that reference to its
    // caller on success and releases it on failure, which deletes the effect.
    ULONG references = 1;
};

// Puts the pass on the device: changed constants first, then shaders, then their bindings. Values
// set after this call are not seen by a draw until Apply runs again. The flags are ignored.
HRESULT Pass::Apply(UINT)
{
    ID3D10Device* device = effect->device;
    for (Stage* stage : {&vertex, &pixel})
    {
        StageConstants& constants = stage->constants;
        if (stage->hasConstants && constants.dirty)
        {
            // With no box given, the whole buffer is replaced, so the image must be exactly as
            // large as the buffer; Reflect sizes both from the same number.
            device->UpdateSubresource(constants.buffer, 0, nullptr, constants.image.data(), 0, 0);
            constants.dirty = false;
        }
    }
    device->VSSetShader(vertexShader);
    // Passes here have no geometry shader, so one left by earlier drawing is removed; otherwise it
    // would still run between these two shaders.
    device->GSSetShader(nullptr);
    device->PSSetShader(pixelShader);
    if (vertex.hasConstants)
    {
        device->VSSetConstantBuffers(vertex.constants.slot, 1, &vertex.constants.buffer);
    }
    if (pixel.hasConstants)
    {
        device->PSSetConstantBuffers(pixel.constants.slot, 1, &pixel.constants.buffer);
    }
    for (const StageBinding& binding : pixel.textures)
    {
        // Looked up by name at each Apply, so the view set last is the one bound. A texture never
        // set gives null, which clears the slot instead of leaving an earlier view there.
        ID3D10ShaderResourceView* view = effect->Find(binding.name)->resource;
        device->PSSetShaderResources(binding.slot, 1, &view);
    }
    for (const StageBinding& binding : pixel.samplers)
    {
        ID3D10SamplerState* state = effect->FindSampler(binding.name);
        device->PSSetSamplers(binding.slot, 1, &state);
    }
    return S_OK;
}

// Messages gathered as a compiler prints them, for the caller's blob.
struct Messages
{
    std::string text;

    // Gives lines such as "a.fx(12,5): error: text", with line and column in the brackets. Parser
    // errors and the fallback messages of Compile and Build pass through here; D3DCompile's own
    // text is appended directly.
    void Add(const std::string& file, standin::SourcePosition at, const std::string& message)
    {
        text += file + "(" + std::to_string(at.line) + "," + std::to_string(at.column) +
                "): error: " + message + "\n";
    }
};

bool IsNamePart(char c)
{
    // The cast matters: isalnum is undefined for negative values, and a char from a non-ASCII byte
    // can be negative.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Lacking clip() and discard, a compiler still gets a source it can take: each call of clip loses
// its name and stays a bracketed expression that does nothing. Nothing moves, so the compiler's
// messages keep the file's lines and columns (a macro would need a line of its own, and the
// compiler ignores #line).
std::string WithoutClip(std::string source)
{
    const std::string name = "clip";
    for (std::size_t at = source.find(name); at != std::string::npos;
         at = source.find(name, at + name.size()))
    {
        std::size_t next = at + name.size();
        while (next < source.size() && (source[next] == ' ' || source[next] == '\t'))
        {
            ++next;
        }
        // Only a whole word followed by a bracket counts. "clip(a - 0.5);" becomes four spaces and
        // "(a - 0.5);", while "myclip(" fails the test before the name and "clipped(" the one
        // after it. Spaces and tabs may stand before the bracket.
        if ((at == 0 || !IsNamePart(source[at - 1])) && next < source.size() && source[next] == '(')
        {
            // Four characters replace four, so the length is unchanged and the search can go on
            // from the same position.
            source.replace(at, name.size(), name.size(), ' ');
        }
    }
    return source;
}

// Compiles one entry point from the HLSL text shared by all passes. On success stage.code holds
// the bytecode, which ~Pass releases. The compiler's text goes to messages either way, as it can
// also give warnings on success.
bool Compile(const std::string& hlsl, const std::string& file, const standin::ParsedShader& shader,
             UINT flags, Stage& stage, Messages& messages)
{
    const std::string source = WithoutClip(hlsl);
    ID3DBlob* errors = nullptr;
    const HRESULT result =
        D3DCompile(source.data(), source.size(), file.c_str(), nullptr, nullptr,
                   shader.entry.c_str(), shader.profile.c_str(), flags, 0, &stage.code, &errors);
    if (errors != nullptr)
    {
        messages.text.append(static_cast<const char*>(errors->GetBufferPointer()),
                             errors->GetBufferSize());
        errors->Release();
    }
    if (FAILED(result))
    {
        // The fallback names the entry point, so that a failure the compiler didn't explain still
        // leaves the caller some text.
        if (messages.text.empty())
        {
            messages.Add(file, shader.at, "cannot compile " + shader.entry);
        }
        return false;
    }
    return true;
}

// Reads where the compiled shader wants its globals, textures and samplers, and gives the
// variables their places in its copy of the globals.
bool Reflect(Effect& effect, Stage& stage)
{
    ID3D11ShaderReflection* reflection = nullptr;
    if (FAILED(D3DReflect(stage.code->GetBufferPointer(), stage.code->GetBufferSize(),
                          IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection))))
    {
        return false;
    }
    D3D11_SHADER_DESC desc{};
    reflection->GetDesc(&desc);
    bool reflected = true;
    for (UINT i = 0; i < desc.BoundResources && reflected; ++i)
    {
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        reflection->GetResourceBindingDesc(i, &bind);
        if (bind.Type == D3D_SIT_TEXTURE)
        {
            stage.textures.push_back({bind.Name, bind.BindPoint});
        }
        else if (bind.Type == D3D_SIT_SAMPLER)
        {
            stage.samplers.push_back({bind.Name, bind.BindPoint});
        }
        else if (bind.Type == D3D_SIT_CBUFFER && std::strcmp(bind.Name, "$Globals") == 0)
        {
            ID3D11ShaderReflectionConstantBuffer* globals =
                reflection->GetConstantBufferByName("$Globals");
            D3D11_SHADER_BUFFER_DESC bufferDesc{};
            globals->GetDesc(&bufferDesc);
            stage.hasConstants = true;
            stage.constants.slot = bind.BindPoint;
            stage.constants.image.assign(bufferDesc.Size, 0);
            for (UINT v = 0; v < bufferDesc.Variables; ++v)
            {
                D3D11_SHADER_VARIABLE_DESC variableDesc{};
                globals->GetVariableByIndex(v)->GetDesc(&variableDesc);
                // Names the parser didn't list give the placeholder and get no placement; their
                // bytes in the image stay zero.
                Variable* variable = effect.Find(variableDesc.Name);
                if (variable->valid)
                {
                    // Stores the address of this stage's constants, so the stage must stay where
                    // it is from here on.
                    variable->placements.push_back(
                        {&stage.constants, variableDesc.StartOffset, variableDesc.Size});
                }
            }
            D3D10_BUFFER_DESC constantsDesc{};
            constantsDesc.ByteWidth = bufferDesc.Size;
            // Default usage is what UpdateSubresource in Apply needs; a dynamic or immutable
            // buffer can't be updated that way.
            constantsDesc.Usage = D3D10_USAGE_DEFAULT;
            constantsDesc.BindFlags = D3D10_BIND_CONSTANT_BUFFER;
            reflected = SUCCEEDED(
                effect.device->CreateBuffer(&constantsDesc, nullptr, &stage.constants.buffer));
        }
        else
        {
            reflected = false;
        }
    }
    reflection->Release();
    return reflected;
}

// Builds the D3D10_FILTER value from its bits: 16 for linear minification, 4 for magnification, 1
// for mip levels. Linear, linear and point give 16 + 4 + 0 = 20, which is
// MIN_MAG_LINEAR_MIP_POINT. Any mode other than Linear counts as point, and the anisotropic flag
// overrides all three.
D3D10_FILTER Filter(const standin::EffectSampler& sampler)
{
    if (sampler.anisotropic)
    {
        return D3D10_FILTER_ANISOTROPIC;
    }
    auto linear = [](EffectFilterMode mode) { return mode == EffectFilterMode::Linear ? 1 : 0; };
    return D3D10_FILTER((linear(sampler.minFilter) << 4) | (linear(sampler.magFilter) << 2) |
                        linear(sampler.mipFilter));
}

D3D10_TEXTURE_ADDRESS_MODE Address(EffectAddressMode mode)
{
    switch (mode)
    {
    case EffectAddressMode::Wrap:
        return D3D10_TEXTURE_ADDRESS_WRAP;
    case EffectAddressMode::Mirror:
        return D3D10_TEXTURE_ADDRESS_MIRROR;
    case EffectAddressMode::Border:
        return D3D10_TEXTURE_ADDRESS_BORDER;
    case EffectAddressMode::Clamp:
        // Clamp leaves the switch and shares the final return, which also covers a value outside
        // the enum. With no default label, a compiler that checks enum switches can point out a
        // mode added later.
        break;
    }
    return D3D10_TEXTURE_ADDRESS_CLAMP;
}

// Makes one state object for each parsed sampler. If one fails, those made before it are already
// in the effect and are released with it.
bool CreateSamplers(Effect& effect, const std::vector<standin::EffectSampler>& samplers)
{
    for (const standin::EffectSampler& sampler : samplers)
    {
        D3D10_SAMPLER_DESC desc{};
        desc.Filter = Filter(sampler);
        desc.AddressU = Address(sampler.addressU);
        desc.AddressV = Address(sampler.addressV);
        desc.AddressW = Address(sampler.addressW);
        // Read by the device only for anisotropic filtering; the other filters ignore it.
        desc.MaxAnisotropy = 16;
        // The cleared description holds 0 here, which is not a member of the comparison enum, so a
        // real value has to be given even though these filters compare nothing.
        desc.ComparisonFunc = D3D10_COMPARISON_NEVER;
        // Left at 0, this would hold sampling to the most detailed mip level. The largest float
        // leaves the whole chain open.
        desc.MaxLOD = D3D10_FLOAT32_MAX;
        ID3D10SamplerState* state = nullptr;
        if (FAILED(effect.device->CreateSamplerState(&desc, &state)))
        {
            return false;
        }
        effect.samplers.push_back({sampler.name, state});
    }
    return true;
}

// Fills an empty effect from the parsed structure and stops at the first failure. The caller must
// then release the effect without using it: a pass that failed after Reflect is destroyed, but
// variables may still hold placements into it.
HRESULT Build(Effect& effect, const standin::ParsedEffect& parsed, const std::string& file,
              UINT flags, Messages& messages)
{
    // Variables come before the passes because Reflect finds them by name; one added later would
    // get no placement.
    for (const standin::ParsedVariable& parsedVariable : parsed.variables)
    {
        const standin::EffectVariable& variable = parsedVariable.variable;
        effect.variables.push_back(
            std::make_unique<Variable>(variable.name, variable.kind, variable.storage));
    }
    if (!CreateSamplers(effect, parsed.samplers))
    {
        return E_FAIL;
    }
    for (const standin::ParsedTechnique& parsedTechnique : parsed.techniques)
    {
        auto technique = std::make_unique<Technique>(parsedTechnique.name);
        for (const standin::ParsedPass& parsedPass : parsedTechnique.passes)
        {
            auto pass = std::make_unique<Pass>(&effect, parsedPass.name);
            // The pixel shader is compiled only if the vertex shader succeeded, so the messages
            // cover one failing shader at a time.
            if (!Compile(parsed.hlsl, file, parsedPass.vertex, flags, pass->vertex, messages) ||
                !Compile(parsed.hlsl, file, parsedPass.pixel, flags, pass->pixel, messages))
            {
                return E_FAIL;
            }
            if (!Reflect(effect, pass->vertex) || !Reflect(effect, pass->pixel))
            {
                messages.Add(file, parsedPass.at, "cannot bind the shaders of pass " + pass->name);
                return E_FAIL;
            }
            if (FAILED(effect.device->CreateVertexShader(pass->vertex.code->GetBufferPointer(),
                                                         pass->vertex.code->GetBufferSize(),
                                                         &pass->vertexShader)) ||
                FAILED(effect.device->CreatePixelShader(pass->pixel.code->GetBufferPointer(),
                                                        pass->pixel.code->GetBufferSize(),
                                                        &pass->pixelShader)))
            {
                return E_FAIL;
            }
            // A pass joins its technique only when complete, and likewise the technique its effect
            // below, so the lookups find no half-built ones.
            technique->passes.push_back(std::move(pass));
        }
        effect.techniques.push_back(std::move(technique));
    }
    return S_OK;
}

// Copies the text into a blob the caller must release. Null if the blob can't be created; the
// errors pointer is then null as well, and the failure code still reaches the caller.
ID3DBlob* MakeBlob(const std::string& text)
{
    ID3DBlob* blob = nullptr;
    if (FAILED(D3DCreateBlob(text.size(), &blob)))
    {
        return nullptr;
    }
    std::memcpy(blob->GetBufferPointer(), text.data(), text.size());
    return blob;
}

// Reports the same code through the return value and the optional out parameter, so that the two
// can't differ on any exit.
HRESULT Finish(HRESULT result, HRESULT* resultOut)
{
    if (resultOut != nullptr)
    {
        *resultOut = result;
    }
    return result;
}
} // namespace

extern "C" HRESULT WINAPI D3DX10CreateEffectFromFileW(
    LPCWSTR fileName, const D3D10_SHADER_MACRO* defines, ID3D10Include* include, LPCSTR profile,
    UINT hlslFlags, UINT fxFlags, ID3D10Device* device, ID3D10EffectPool* effectPool,
    ID3DX10ThreadPump* pump, ID3D10Effect** effectOut, ID3D10Blob** errors, HRESULT* resultOut)
{
    // Cleared before the argument checks, so an early exit leaves null and not the caller's old
    // value.
    if (errors != nullptr)
    {
        *errors = nullptr;
    }
    if (fileName == nullptr || device == nullptr || effectOut == nullptr)
    {
        return Finish(E_INVALIDARG, resultOut);
    }
    *effectOut = nullptr;
    // Anything this implementation would have to ignore is refused instead, with a line on stderr,
    // so a test can't pass while one of its arguments has no effect. The profile must be exactly
    // "fx_4_0"; null is refused too.
    if (defines != nullptr || include != nullptr || effectPool != nullptr || pump != nullptr ||
        fxFlags != 0 || profile == nullptr || std::strcmp(profile, "fx_4_0") != 0)
    {
        std::fprintf(stderr, "test d3dx10: D3DX10CreateEffectFromFileW: only fx_4_0 from a file, "
                             "without macros, includes, pools or a thread pump\n");
        return Finish(E_NOTIMPL, resultOut);
    }
    const std::filesystem::path path(fileName);
    // Binary mode keeps line ends as they are in the file, with no translation before the parser
    // sees the text.
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        // Any failure to open the file gives this code, whatever the cause, and no error blob.
        return Finish(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), resultOut);
    }
    std::ostringstream source;
    source << in.rdbuf();
    const std::string file = path.string();

    const standin::ParsedEffect parsed = standin::ParseEffect(source.str());
    Messages messages;
    for (const standin::EffectDiagnostic& error : parsed.errors)
    {
        messages.Add(file, error.at, error.text);
    }
    Effect* effect = new (std::nothrow) Effect(device);
    // E_FAIL stands for the case where the parser reported errors: Build is then skipped and this
    // value is returned along with the parser's messages.
    HRESULT result = effect == nullptr ? E_OUTOFMEMORY : E_FAIL;
    if (effect != nullptr && parsed.errors.empty())
    {
        result = Build(*effect, parsed, file, hlslFlags, messages);
    }
    if (FAILED(result))
    {
        if (effect != nullptr)
        {
            // Drops the only reference, which deletes the effect and whatever Build had already
            // put into it.
            effect->Release();
        }
        // The blob is made only on failure and only if there is text. Warnings from a successful
        // build are dropped, and a failed sampler or shader creation can end with a code and no
        // blob.
        if (errors != nullptr && !messages.text.empty())
        {
            *errors = MakeBlob(messages.text);
        }
        return Finish(result, resultOut);
    }
    *effectOut = effect;
    return Finish(S_OK, resultOut);
}
