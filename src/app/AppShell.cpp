/*
 * Builds the window and the subsystems in order, then alternates between window messages and
 * frames until something ends the loop. Create stops at the first failure and leaves what it has
 * built; Destroy releases whatever exists, so it serves after a full or a partial start. Each
 * frame takes the meters' readings and the link's latency, passes them to the scene and draws.
 */
#include "AppShell.h"

#include "KeyStateTable.h"
#include "ServerSettings.h"
#include "CpuMeter.h"
#include "FrameRateCounter.h"
#include "ServerLink.h"
#include "Scene.h"

#include <new>

// Null marks a subsystem as not created, which Destroy relies on after a partial start.
AppShell::AppShell()
    : keyTable(nullptr), scene(nullptr), frameCounter(nullptr), cpuMeter(nullptr),
      serverLink(nullptr)
{
}

bool AppShell::Create()
{
    int screenWidth = 0;
    int screenHeight = 0;
    // First, because the scene needs the window and its size.
    CreateMainWindow(screenWidth, screenHeight);

    keyTable = new (std::nothrow) KeyStateTable;
    if (keyTable == nullptr)
    {
        return false;
    }
    // Plain new leaves the key array uninitialised, so without this a key could read as held from
    // the start.
    keyTable->Clear();

    scene = new (std::nothrow) Scene;
    if (scene == nullptr)
    {
        return false;
    }
    // The scene has told the user what failed.
    if (!scene->Create(screenWidth, screenHeight, window))
    {
        return false;
    }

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

    serverLink = new (std::nothrow) ServerLink;
    if (serverLink == nullptr)
    {
        return false;
    }
    if (!serverLink->StartUp())
    {
        MessageBoxW(window, L"Could not initialize the network object.", L"Error", MB_OK);
        return false;
    }
    if (!serverLink->Connect(serverAddressText, serverPort))
    {
        MessageBoxW(window, L"Could not connect to server.", L"Error", MB_OK);
        return false;
    }

    return true;
}

void AppShell::Run()
{
    MSG msg;
    // The quit test below reads msg even when no message has arrived yet; zero is not WM_QUIT.
    ZeroMemory(&msg, sizeof(MSG));
    bool done = false;
    while (!done)
    {
        // Takes at most one message per pass, so a full message queue does not stop the frames.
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

// Updates the readings before showing them, so the frame drawn includes itself in the count. False
// ends the main loop.
bool AppShell::Tick()
{
    frameCounter->CountFrame();
    cpuMeter->Sample();
    serverLink->Tick();
    // A line that cannot be rebuilt ends the loop before anything is drawn.
    if (!scene->ShowFrameRate(frameCounter->Value()))
    {
        return false;
    }
    if (!scene->ShowCpu(cpuMeter->Percent()))
    {
        return false;
    }
    if (!scene->ShowLatency(serverLink->LatencyMs()))
    {
        return false;
    }
    scene->PlaceCamera();
    scene->Draw();
    return true;
}

void AppShell::Destroy()
{
    // The link goes first, so that its receiver thread has ended before anything else is released.
    if (serverLink != nullptr)
    {
        serverLink->Shutdown();
        delete serverLink;
        serverLink = nullptr;
    }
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
    if (scene != nullptr)
    {
        scene->Destroy();
        delete scene;
        scene = nullptr;
    }
    if (keyTable != nullptr)
    {
        delete keyTable;
        keyTable = nullptr;
    }
    // Last, as the scene was created on this window; Create has made it before any step that can
    // fail.
    DestroyMainWindow();
}
