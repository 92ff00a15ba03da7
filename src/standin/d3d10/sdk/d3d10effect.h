// Stand-in: Direct3D 10 effects (techniques, passes, matrix, vector and shader-resource variables)
// and the message blob. Not reproduced: annotations, pools, constant buffers, state variables.
#pragma once

#include "d3d10.h"

#define D3D10_SHADER_ENABLE_STRICTNESS 0x800
#define D3D10_ERROR_FILE_NOT_FOUND ((HRESULT)0x88790002)

typedef struct _D3D10_SHADER_MACRO
{
    LPCSTR Name;
    LPCSTR Definition;
} D3D10_SHADER_MACRO;

// Only ever passed as null; never defined.
struct ID3D10Include;
struct ID3D10EffectPool;

struct ID3D10Blob : public IUnknown
{
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;

  protected:
    ~ID3D10Blob() = default;
};
STANDIN_DECLARE_UUID(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a,
                     0x01, 0x02)

typedef struct _D3D10_TECHNIQUE_DESC
{
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
} D3D10_TECHNIQUE_DESC;

typedef struct _D3D10_PASS_DESC
{
    LPCSTR Name;
    UINT Annotations;
    BYTE* pIAInputSignature;
    SIZE_T IAInputSignatureSize;
    UINT StencilRef;
    UINT SampleMask;
    FLOAT BlendFactor[4];
} D3D10_PASS_DESC;

struct ID3D10EffectVectorVariable;
struct ID3D10EffectMatrixVariable;
struct ID3D10EffectShaderResourceVariable;

// Handles of an effect's parts belong to the effect: they are not reference-counted and live as
// long as it does. A name or index that the effect lacks gives an invalid handle, whose calls fail.
struct ID3D10EffectVariable
{
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual ID3D10EffectVectorVariable* STDMETHODCALLTYPE AsVector() = 0;
    virtual ID3D10EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() = 0;
    virtual ID3D10EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() = 0;

  protected:
    ~ID3D10EffectVariable() = default;
};

struct ID3D10EffectVectorVariable : public ID3D10EffectVariable
{
    virtual HRESULT STDMETHODCALLTYPE SetFloatVector(float* data) = 0;

  protected:
    ~ID3D10EffectVectorVariable() = default;
};

// SetMatrix takes 16 floats row after row, for row vectors, as D3DXMATRIX holds them.
struct ID3D10EffectMatrixVariable : public ID3D10EffectVariable
{
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(float* data) = 0;

  protected:
    ~ID3D10EffectMatrixVariable() = default;
};

struct ID3D10EffectShaderResourceVariable : public ID3D10EffectVariable
{
    virtual HRESULT STDMETHODCALLTYPE SetResource(ID3D10ShaderResourceView* resource) = 0;

  protected:
    ~ID3D10EffectShaderResourceVariable() = default;
};

struct ID3D10EffectPass
{
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_PASS_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE Apply(UINT flags) = 0;

  protected:
    ~ID3D10EffectPass() = default;
};

struct ID3D10EffectTechnique
{
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D10_TECHNIQUE_DESC* desc) = 0;
    virtual ID3D10EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) = 0;

  protected:
    ~ID3D10EffectTechnique() = default;
};

struct ID3D10Effect : public IUnknown
{
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual ID3D10EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) = 0;
    // Null for a name that the effect lacks.
    virtual ID3D10EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) = 0;

  protected:
    ~ID3D10Effect() = default;
};
STANDIN_DECLARE_UUID(ID3D10Effect, 0x51b0ca8b, 0xec0b, 0x4519, 0x87, 0x0d, 0x8e, 0xe1, 0xcb, 0x50,
                     0x17, 0xc7)
