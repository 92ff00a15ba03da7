// Stand-in: DXGI's factory, the first adapter, its outputs with their display modes, the swap
// chain. Not reproduced: GetDesc, GetParent and private data, output ownership, frame statistics,
// resizing (a back buffer of the window's size is the window's own, and is not stretched later).
#pragma once

#include "windef.h"
#include "dxgitype.h"

// The literal has its top bit set, so the cast makes it a negative HRESULT, which is what FAILED
// tests for.
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022)

#define DXGI_ENUM_MODES_INTERLACED 1UL
#define DXGI_ENUM_MODES_SCALING 2UL

typedef UINT DXGI_USAGE;
// Bits for BufferUsage: a back buffer both drawn into and sampled has 0x30.
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL

typedef enum DXGI_SWAP_EFFECT
{
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1
} DXGI_SWAP_EFFECT;

typedef struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

struct IDXGIOutput : public IUnknown
{
    // By DXGI's convention this is called twice: with a null desc to get the count in numModes,
    // then with an array of that many entries. On the second call numModes also tells the array's
    // capacity, so it must be set on entry.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags,
                                                         UINT* numModes, DXGI_MODE_DESC* desc) = 0;

  protected:
    ~IDXGIOutput() = default;
};
STANDIN_DECLARE_UUID(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02,
                     0x13, 0xaa)

struct IDXGIAdapter : public IUnknown
{
    // Callers count output up from 0 until DXGI_ERROR_NOT_FOUND ends the list; EnumAdapters is
    // walked the same way.
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT output, IDXGIOutput** outputInterface) = 0;

  protected:
    ~IDXGIAdapter() = default;
};
STANDIN_DECLARE_UUID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53,
                     0x4d, 0xc0)

struct IDXGIFactory : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter,
                                                   IDXGIAdapter** adapterInterface) = 0;

  protected:
    ~IDXGIFactory() = default;
};
STANDIN_DECLARE_UUID(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a,
                     0xe3, 0x69)

struct IDXGISwapChain : public IUnknown
{
    // In DXGI, a syncInterval of 0 presents at once and 1 waits for the next vertical blank.
    virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
    // The riid must name the interface that surface points to, such as ID3D10Texture2D for a
    // render target. The caller receives a reference and has to release it.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    // The target output matters when going fullscreen; null leaves the choice to DXGI.
    virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;

  protected:
    ~IDXGISwapChain() = default;
};
STANDIN_DECLARE_UUID(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8,
                     0x88, 0x6a)

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** factory);
