/*
 * Loads an effect and a font texture and draws indexed geometry with them. Create loads effect,
 * texture and glyph table in turn and stops at the first failure; Destroy releases them in
 * reverse. For a draw, SetMatrices and SetColor store values in the effect's variables, and
 * DrawIndexed applies each pass, which carries those values to the device, before it issues the
 * draw call.
 */
#include "FontRenderer.h"

#include <d3dx10.h>

#include <fstream>

namespace
{
// These paths resolve against the process's current directory, not the executable's.
const wchar_t* const effectFileName = L"../Ombrix/shader006.fx";
const wchar_t* const textureFileName = L"../Ombrix/data/font.dds";
const char* const compileMessageFileName = "shader-error.txt";

// The compiler's messages, every byte in order, over whatever the file held before.
void WriteCompileMessages(ID3D10Blob* errorMessage)
{
    const char* compileErrors = static_cast<const char*>(errorMessage->GetBufferPointer());
    const SIZE_T bufferSize = errorMessage->GetBufferSize();
    std::ofstream fout(compileMessageFileName);
    // Goes by the blob's size, so it needs no terminating zero, and an empty blob leaves an empty
    // file.
    for (SIZE_T i = 0; i < bufferSize; ++i)
    {
        fout << compileErrors[i];
    }
    fout.close();
}
} // namespace

bool FontRenderer::Create(ID3D10Device* device, HWND window, Matrix4 baseView)
{
    // A copy, so camera moves after this do not reach the text.
    baseViewMatrix = baseView;
    if (!LoadEffect(device, window))
    {
        return false;
    }
    if (!LoadTexture(device))
    {
        return false;
    }
    return LoadGlyphTable();
}

void FontRenderer::Destroy()
{
    ReleaseGlyphTable();
    ReleaseTexture();
    ReleaseEffect();
}

bool FontRenderer::LoadEffect(ID3D10Device* device, HWND window)
{
    ID3D10Blob* errorMessage = nullptr;
    const HRESULT result = D3DX10CreateEffectFromFileW(
        effectFileName, nullptr, nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS, 0, device,
        nullptr, nullptr, &effect, &errorMessage, nullptr);
    if (FAILED(result))
    {
        // Compiler messages are saved to the file; a failure without them is reported as a missing
        // file, whatever its cause.
        if (errorMessage != nullptr)
        {
            WriteCompileMessages(errorMessage);
            errorMessage->Release();
            errorMessage = nullptr;
            MessageBoxW(window, L"Error compiling shader.  Check shader-error.txt for message.",
                        L"Shader Error", MB_OK);
        }
        else
        {
            MessageBoxW(window, L"Could not find file: ../Ombrix/shader006.fx", L"Shader Error",
                        MB_OK);
        }
        return false;
    }
    // A compile that succeeds may still hand back its warnings.
    if (errorMessage != nullptr)
    {
        errorMessage->Release();
        errorMessage = nullptr;
    }

    technique = effect->GetTechniqueByName("FontTechnique");
    if (technique == nullptr)
    {
        return false;
    }

    // Each vertex is 20 bytes: three position floats from byte 0, then two texture floats, which
    // the append offset places at byte 12. Vertex buffers drawn with this layout must match it.
    D3D10_INPUT_ELEMENT_DESC polygonLayout[2];
    polygonLayout[0].SemanticName = "POSITION";
    polygonLayout[0].SemanticIndex = 0;
    polygonLayout[0].Format = DXGI_FORMAT_R32G32B32_FLOAT;
    polygonLayout[0].InputSlot = 0;
    polygonLayout[0].AlignedByteOffset = 0;
    polygonLayout[0].InputSlotClass = D3D10_INPUT_PER_VERTEX_DATA;
    polygonLayout[0].InstanceDataStepRate = 0;
    polygonLayout[1].SemanticName = "TEXCOORD";
    polygonLayout[1].SemanticIndex = 0;
    polygonLayout[1].Format = DXGI_FORMAT_R32G32_FLOAT;
    polygonLayout[1].InputSlot = 0;
    polygonLayout[1].AlignedByteOffset = D3D10_APPEND_ALIGNED_ELEMENT;
    polygonLayout[1].InputSlotClass = D3D10_INPUT_PER_VERTEX_DATA;
    polygonLayout[1].InstanceDataStepRate = 0;
    const UINT numElements = sizeof(polygonLayout) / sizeof(polygonLayout[0]);

    // A technique without a pass 0 has no description to give, and no signature to read.
    D3D10_PASS_DESC passDesc;
    if (FAILED(technique->GetPassByIndex(0)->GetDesc(&passDesc)))
    {
        return false;
    }
    // The layout is checked against the pass's input signature, so the semantics above must agree
    // with the shader's inputs.
    if (FAILED(device->CreateInputLayout(polygonLayout, numElements, passDesc.pIAInputSignature,
                                         passDesc.IAInputSignatureSize, &layout)))
    {
        return false;
    }

    // The names must match the effect file's variables exactly. They are looked up once here and
    // reused for each draw.
    worldMatrixVariable = effect->GetVariableByName("worldMatrix")->AsMatrix();
    viewMatrixVariable = effect->GetVariableByName("viewMatrix")->AsMatrix();
    projectionMatrixVariable = effect->GetVariableByName("projectionMatrix")->AsMatrix();
    textureVariable = effect->GetVariableByName("shaderTexture")->AsShaderResource();
    colorVariable = effect->GetVariableByName("pixColor")->AsVector();
    return true;
}

void FontRenderer::ReleaseEffect()
{
    // The variables and the technique belong to the effect, so they are not released themselves,
    // only nulled before the effect goes.
    colorVariable = nullptr;
    textureVariable = nullptr;
    worldMatrixVariable = nullptr;
    viewMatrixVariable = nullptr;
    projectionMatrixVariable = nullptr;
    if (layout != nullptr)
    {
        layout->Release();
        layout = nullptr;
    }
    technique = nullptr;
    if (effect != nullptr)
    {
        effect->Release();
        effect = nullptr;
    }
}

bool FontRenderer::LoadTexture(ID3D10Device* device)
{
    // No thread pump is passed, so the load has finished or failed by the time the call returns.
    return SUCCEEDED(D3DX10CreateShaderResourceViewFromFileW(device, textureFileName, nullptr,
                                                             nullptr, &texture, nullptr));
}

void FontRenderer::ReleaseTexture()
{
    if (texture != nullptr)
    {
        texture->Release();
        texture = nullptr;
    }
}

void FontRenderer::SetMatrices(Matrix4 world, Matrix4 ortho)
{
    worldMatrixVariable->SetMatrix(&world.m[0][0]);
    viewMatrixVariable->SetMatrix(&baseViewMatrix.m[0][0]);
    projectionMatrixVariable->SetMatrix(&ortho.m[0][0]);
}

void FontRenderer::SetColor(Color4 color)
{
    float pixelColor[4] = {color.red, color.green, color.blue, color.alpha};
    colorVariable->SetFloatVector(pixelColor);
}

void FontRenderer::DrawIndexed(ID3D10Device* device, int indexCount)
{
    // Binds no vertex buffer, index buffer or topology; the caller sets those first.
    device->IASetInputLayout(layout);
    textureVariable->SetResource(texture);

    // Zeroed first, so that a description the technique cannot give means no passes.
    D3D10_TECHNIQUE_DESC techniqueDesc = {};
    technique->GetDesc(&techniqueDesc);
    for (UINT p = 0; p < techniqueDesc.Passes; ++p)
    {
        // Apply must come before the draw, as it sends the pass's shaders and variables to the
        // device; a value set after it would miss this draw.
        technique->GetPassByIndex(p)->Apply(0);
        device->DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
    }
}
