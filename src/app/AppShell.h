#pragma once

#include <windows.h>

class KeyStateTable;
class Scene;
class FrameRateCounter;
class CpuMeter;
class ServerLink;

// The application object: owns the window, the key table and every subsystem, and runs the
// start-up, the main loop and the shut-down in their fixed orders.
class AppShell
{
  public:
    AppShell();

    bool Create();
    void Run();
    bool Tick();
    void Destroy();

    void CreateMainWindow(int& screenWidth, int& screenHeight);
    void DestroyMainWindow();
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    LPCWSTR applicationName;
    HINSTANCE instance;
    HWND window;
    KeyStateTable* keyTable;
    Scene* scene;
    FrameRateCounter* frameCounter;
    CpuMeter* cpuMeter;
    ServerLink* serverLink;
};

// The one application object, valid for every message the window can receive.
extern AppShell* appShellInstance;

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
