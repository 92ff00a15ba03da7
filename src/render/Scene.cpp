/*
 * Builds a render device, a camera and a text overlay in that order, and draws the overlay in each
 * frame. The overlay needs the device and the camera's first view, so it is made last; when a step
 * fails, the objects made so far stay until Destroy. The Show calls, PlaceCamera and Draw use the
 * pointers without testing them, so they need a successful Create first.
 */
#include "Scene.h"

#include "RenderDevice.h"
#include "ViewCamera.h"
#include "StatusOverlay.h"

#include <new>

namespace
{
constexpr bool vsyncEnabled = false;
constexpr bool fullScreen = false;
constexpr float farPlane = 1000.0f;
constexpr float nearPlane = 0.1f;
} // namespace

bool Scene::Create(int screenWidth, int screenHeight, HWND window)
{
    renderDevice = new (std::nothrow) RenderDevice;
    if (renderDevice == nullptr)
    {
        return false;
    }
    if (!renderDevice->Create(screenWidth, screenHeight, vsyncEnabled, window, fullScreen, farPlane,
                              nearPlane))
    {
        MessageBoxW(window, L"Could not initialize Direct3D", L"Error", MB_OK);
        return false;
    }

    camera = new (std::nothrow) ViewCamera;
    if (camera == nullptr)
    {
        return false;
    }
    // The text is drawn with this view for the whole run, wherever the camera goes later.
    camera->SetPosition(0.0f, 0.0f, -1.0f);
    // ViewMatrix hands out the matrix as last built, so the view must be rebuilt before it is
    // copied.
    camera->UpdateView();
    Matrix4 baseViewMatrix;
    camera->ViewMatrix(baseViewMatrix);

    overlay = new (std::nothrow) StatusOverlay;
    if (overlay == nullptr)
    {
        return false;
    }
    if (!overlay->Create(renderDevice->DeviceHandle(), window, screenWidth, screenHeight,
                         baseViewMatrix))
    {
        MessageBoxW(window, L"Could not initialize the user interface.", L"Error", MB_OK);
        return false;
    }
    return true;
}

void Scene::Destroy()
{
    // The reverse of creation: the overlay was given the device, so it goes first.
    if (overlay != nullptr)
    {
        overlay->Destroy();
        delete overlay;
        overlay = nullptr;
    }
    if (camera != nullptr)
    {
        delete camera;
        camera = nullptr;
    }
    if (renderDevice != nullptr)
    {
        renderDevice->Destroy();
        delete renderDevice;
        renderDevice = nullptr;
    }
}

bool Scene::ShowFrameRate(int framesPerSecond)
{
    return overlay->SetFrameRate(framesPerSecond);
}

bool Scene::ShowCpu(int percent)
{
    return overlay->SetCpu(percent);
}

bool Scene::ShowLatency(int milliseconds)
{
    return overlay->SetLatency(milliseconds);
}

void Scene::PlaceCamera()
{
    // Moves only the stored position; the view follows in the next Draw, which rebuilds it.
    camera->SetPosition(0.0f, 0.0f, -10.0f);
}

void Scene::Draw()
{
    renderDevice->BeginFrame();
    camera->UpdateView();

    Matrix4 worldMatrix;
    Matrix4 orthoMatrix;
    renderDevice->WorldMatrix(worldMatrix);
    renderDevice->OrthoMatrix(orthoMatrix);
    overlay->SetMatrices(worldMatrix, orthoMatrix);

    // Nothing drawn before the text may hide it.
    renderDevice->DepthTestOff();
    overlay->Draw(renderDevice->DeviceHandle());
    // Later drawing then finds the depth test on, as the device's Create left it.
    renderDevice->DepthTestOn();

    renderDevice->EndFrame();
}
