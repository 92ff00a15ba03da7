#include "app/AppShell.h"

#include "app/KeyStateTable.h"
#include "meters/CpuMeter.h"
#include "meters/FrameRateCounter.h"

#include <new>

AppShell::AppShell() : keyTable(nullptr), frameCounter(nullptr), cpuMeter(nullptr) {}

bool AppShell::Create()
{
    int screenWidth = 0;
    int screenHeight = 0;
    CreateMainWindow(screenWidth, screenHeight);

    keyTable = new (std::nothrow) KeyStateTable;
    if (keyTable == nullptr)
    {
        return false;
    }
    keyTable->Clear();

    frameCounter = new (std::nothrow) FrameRateCounter;
    if (frameCounter == nullptr)
    {
        return false;
    }
    frameCounter->Start();

    cpuMeter = new (std::nothrow) CpuMeter;
    if (cpuMeter == nullptr)
    {
        return false;
    }
    cpuMeter->Start();

    return true;
}

void AppShell::Run()
{
    MSG msg;
    ZeroMemory(&msg, sizeof(MSG));
    bool done = false;
    while (!done)
    {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }

        // msg keeps the last message taken, so a pass that takes none tests that one again.
        if (msg.message == WM_QUIT)
        {
            done = true;
        }
        else if (!Tick())
        {
            done = true;
        }

        if (keyTable->IsDown(VK_ESCAPE))
        {
            done = true;
        }
    }
}

bool AppShell::Tick()
{
    frameCounter->CountFrame();
    cpuMeter->Sample();
    return true;
}

void AppShell::Destroy()
{
    if (cpuMeter != nullptr)
    {
        cpuMeter->Stop();
        delete cpuMeter;
        cpuMeter = nullptr;
    }
    if (frameCounter != nullptr)
    {
        delete frameCounter;
        frameCounter = nullptr;
    }
    if (keyTable != nullptr)
    {
        delete keyTable;
        keyTable = nullptr;
    }
    DestroyMainWindow();
}
