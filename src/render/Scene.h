#pragma once

#include <windows.h>

class RenderDevice;
class ViewCamera;
class StatusOverlay;

// The graphics of the client, its render device, camera and status overlay, with the fixed graphics
// settings; shows the frame's measurements and draws and presents the frame.
class Scene
{
  public:
    Scene() : renderDevice(nullptr), camera(nullptr), overlay(nullptr) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() {}

    bool Create(int screenWidth, int screenHeight, HWND window);
    void Destroy();
    bool ShowFrameRate(int framesPerSecond);
    bool ShowCpu(int percent);
    bool ShowLatency(int milliseconds);
    void PlaceCamera();
    void Draw();

    RenderDevice* renderDevice;
    ViewCamera* camera;
    StatusOverlay* overlay;
};
