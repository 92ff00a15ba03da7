// Compiled in both builds: the records the system lays out in memory or on the wire, and the
// platform constants it names, are the same against the stand-in and against the real SDK.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
#include <pdh.h>
#include <d3d10.h>
#include <d3dx10.h>

#include "LinkDatagram.h"
#include "TextVertex.h"

#include <cstddef>

// Three 2-byte fields with no padding, so the record can be copied to and from the 6 bytes on the
// wire as it stands.
static_assert(sizeof(LinkDatagram) == 6);
static_assert(offsetof(LinkDatagram, kind) == 0);
static_assert(offsetof(LinkDatagram, recipient) == 2);
static_assert(offsetof(LinkDatagram, sender) == 4);

// The 12 bytes before `u` have the size of an R32G32B32_FLOAT, and the 8 from `u` on that of an
// R32G32_FLOAT.
static_assert(sizeof(TextVertex) == 20);
static_assert(offsetof(TextVertex, u) == 12);

static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(in_addr) == 4);
static_assert(AF_INET == 2 && SOCK_DGRAM == 2);
static_assert(SOCKET_ERROR == -1);
// SOCKET is unsigned, so the invalid value is all bits set and a test for a negative socket would
// never hold.
static_assert(INVALID_SOCKET == static_cast<SOCKET>(~static_cast<SOCKET>(0)));
// The cast compares the bit pattern whatever integer type the macro has; with its top bit set, the
// value is negative as a signed 32-bit number.
static_assert(static_cast<uint32_t>(FIONBIO) == 0x8004667Eu);

static_assert(WM_DESTROY == 0x0002 && WM_CLOSE == 0x0010 && WM_QUIT == 0x0012);
static_assert(WM_KEYDOWN == 0x0100 && WM_KEYUP == 0x0101);
static_assert(WM_SYSKEYDOWN == 0x0104 && WM_SYSKEYUP == 0x0105);
static_assert(VK_ESCAPE == 27 && PM_REMOVE == 1 && MB_OK == 0 && SW_SHOW == 5);
// The flags are separate bits: 0x0002 | 0x0001 | 0x0020 gives 0x0023.
static_assert((CS_HREDRAW | CS_VREDRAW | CS_OWNDC) == 0x0023);
// 0x80000000 | 0x04000000 | 0x02000000, made a DWORD so that the top bit is not taken for a sign.
static_assert(static_cast<DWORD>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN) == 0x86000000u);
static_assert(WS_EX_APPWINDOW == 0x00040000);
static_assert(SM_CXSCREEN == 0 && SM_CYSCREEN == 1 && BLACK_BRUSH == 4);
// LONG stays at 4 bytes even where the compiler's own long has 8, while WPARAM grows with the
// pointer so that it can carry one.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WPARAM) == sizeof(void*));

static_assert(PDH_FMT_LONG == 0x00000100);

static_assert(DXGI_FORMAT_R8G8B8A8_UNORM == 28 && DXGI_FORMAT_D24_UNORM_S8_UINT == 45);
static_assert(DXGI_FORMAT_R32G32B32_FLOAT == 6 && DXGI_FORMAT_R32G32_FLOAT == 16);
static_assert(DXGI_FORMAT_R32_UINT == 42);
static_assert(D3D10_SDK_VERSION == 29);
static_assert(D3D10_BIND_VERTEX_BUFFER == 1 && D3D10_BIND_INDEX_BUFFER == 2);
static_assert(D3D10_BIND_DEPTH_STENCIL == 0x40 && D3D10_CPU_ACCESS_WRITE == 0x10000);
static_assert(D3D10_USAGE_DYNAMIC == 2 && D3D10_MAP_WRITE_DISCARD == 4);
static_assert(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST == 4);
static_assert(D3D10_STENCIL_OP_INCR == 7 && D3D10_STENCIL_OP_DECR == 8);
static_assert(D3D10_COMPARISON_LESS == 2 && D3D10_COMPARISON_ALWAYS == 8);
static_assert(D3D10_FILL_SOLID == 3 && D3D10_CULL_BACK == 3);
// As an element's offset, this value asks Direct3D to place the element directly after the one
// before it.
static_assert(D3D10_APPEND_ALIGNED_ELEMENT == 0xFFFFFFFF);
// Sixteen floats of 4 bytes, with nothing added, which lets a matrix be passed on as a plain float
// pointer.
static_assert(sizeof(D3DXMATRIX) == 64);
static_assert(D3D10_SHADER_ENABLE_STRICTNESS == 0x800);

// The effect and texture loaders and the effect's calls, as the font renderer makes them.
[[maybe_unused]] static const auto useLoaders = [](ID3D10Device* device, float* matrix)
{
    // The lambda is compiled but never called, so no device or file is needed: it checks that the
    // names, the parameter lists and the return types fit.
    ID3D10Effect* effect = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT result = D3DX10CreateEffectFromFileW(
        L"../Ombrix/shader006.fx", nullptr, nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS, 0,
        device, nullptr, nullptr, &effect, &errors, nullptr);
    const char* messages = static_cast<const char*>(errors->GetBufferPointer());
    SIZE_T size = errors->GetBufferSize();
    ID3D10EffectTechnique* technique = effect->GetTechniqueByName("FontTechnique");
    D3D10_TECHNIQUE_DESC techniqueDesc;
    technique->GetDesc(&techniqueDesc);
    D3D10_PASS_DESC passDesc;
    technique->GetPassByIndex(0)->GetDesc(&passDesc);
    technique->GetPassByIndex(0)->Apply(0);
    effect->GetVariableByName("worldMatrix")->AsMatrix()->SetMatrix(matrix);
    // `matrix` serves here only as some float pointer, the type that the call takes.
    effect->GetVariableByName("pixColor")->AsVector()->SetFloatVector(matrix);
    ID3D10ShaderResourceView* texture = nullptr;
    result = D3DX10CreateShaderResourceViewFromFileW(device, L"../Ombrix/data/font.dds", nullptr,
                                                     nullptr, &texture, nullptr);
    effect->GetVariableByName("shaderTexture")->AsShaderResource()->SetResource(texture);
    // Reading the results here also has the compiler check the types of the pass description's
    // members.
    return SUCCEEDED(result) && messages != nullptr && size > 0 &&
           passDesc.pIAInputSignature != nullptr && passDesc.IAInputSignatureSize > 0;
};
