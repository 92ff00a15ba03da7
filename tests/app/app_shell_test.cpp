// The application object's start-up, main loop and shut-down, on a real window.
#include "AppShell.h"
#include "KeyStateTable.h"

#include "CpuMeter.h"
#include "FrameRateCounter.h"
#include "ServerLink.h"
#include "Scene.h"
#include "StatusOverlay.h"

#include "clock_seam.h"
#include "d3d10_seam.h"
#include "failing_allocator.h"
#include "msgbox_seam.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
class AppShellTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        standin::RecordMessageBoxes(true);
        standin::ClearRecordedMessageBoxes();
        failing_allocator::FailNth(0);
        ASSERT_TRUE(server.Listening()) << "another program holds the server's port";
    }

    void TearDown() override
    {
        failing_allocator::FailNth(0);
        standin::RecordMessageBoxes(false);
    }

    ScriptedServer server;

    // What shut-down must leave in every case: no window, no class, the cursor shown again.
    static void ExpectEverythingUndone(HWND oldWindow)
    {
        EXPECT_EQ(appShellInstance, nullptr);
        EXPECT_FALSE(DestroyWindow(oldWindow)) << "the window is already destroyed";
        WNDCLASSEXW probe{};
        probe.cbSize = sizeof(probe);
        probe.lpfnWndProc = DefWindowProcW;
        probe.hInstance = GetModuleHandleW(nullptr);
        probe.lpszClassName = L"Ombrix";
        EXPECT_NE(RegisterClassExW(&probe), 0) << "the class was unregistered";
        UnregisterClassW(L"Ombrix", GetModuleHandleW(nullptr));
        EXPECT_EQ(ShowCursor(TRUE), 1) << "the cursor's counter is back at 0";
        ShowCursor(FALSE);
        EXPECT_EQ(standin::LiveObjectCount(), 0) << "every Direct3D object was released";
    }
};

TEST_F(AppShellTest, FailedKeyTableAllocationEndsStartUpSilentlyAndDestroysOnlyTheWindow)
{
    AppShell app;
    failing_allocator::FailNth(1);
    EXPECT_FALSE(app.Create());
    EXPECT_EQ(failing_allocator::FailedSize(), sizeof(KeyStateTable));
    EXPECT_EQ(app.keyTable, nullptr);
    const HWND window = app.window;
    EXPECT_NE(window, nullptr);
    app.Destroy();
    EXPECT_EQ(app.window, nullptr);
    EXPECT_EQ(app.instance, nullptr);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    ExpectEverythingUndone(window);
}

TEST_F(AppShellTest, CreateOpensTheWindowAndDestroyUndoesIt)
{
    AppShell app;
    ASSERT_TRUE(app.Create());
    EXPECT_EQ(appShellInstance, &app);
    EXPECT_STREQ(app.applicationName, L"Ombrix");
    EXPECT_EQ(app.instance, GetModuleHandleW(nullptr));
    ASSERT_NE(app.keyTable, nullptr);
    for (uintptr_t key = 0; key < KeyStateTable::keyCount; ++key)
    {
        EXPECT_FALSE(app.keyTable->IsDown(key));
    }
    ASSERT_NE(app.scene, nullptr);
    EXPECT_NE(app.scene->overlay, nullptr);
    const HWND window = app.window;
    app.Destroy();
    EXPECT_EQ(app.keyTable, nullptr);
    EXPECT_EQ(app.scene, nullptr);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    ExpectEverythingUndone(window);
}
// Every allocation of start-up made to fail in turn. Start-up ends with false; where the allocation
// was one of the owned objects themselves, no message is shown; shut-down undoes everything.
TEST_F(AppShellTest, EveryAllocationFailureEndsStartUpAndShutDownUndoesIt)
{
    struct Owned
    {
        const char* name;
        size_t size;
        bool (*missing)(const AppShell&);
    };
    const Owned owned[] = {
        {"keyTable", sizeof(KeyStateTable),
         [](const AppShell& a) { return a.keyTable == nullptr; }},
        {"scene", sizeof(Scene), [](const AppShell& a) { return a.scene == nullptr; }},
        {"frameCounter", sizeof(FrameRateCounter),
         [](const AppShell& a) { return a.frameCounter == nullptr; }},
        {"cpuMeter", sizeof(CpuMeter), [](const AppShell& a) { return a.cpuMeter == nullptr; }},
        {"serverLink", sizeof(ServerLink),
         [](const AppShell& a) { return a.serverLink == nullptr; }},
    };
    int ownedFailures = 0;
    for (int n = 1;; ++n)
    {
        SCOPED_TRACE(n);
        standin::ClearRecordedMessageBoxes();
        AppShell app;
        failing_allocator::FailNth(n);
        const bool created = app.Create();
        const size_t failedSize = failing_allocator::FailedSize();
        failing_allocator::FailNth(0);
        if (failedSize == 0)
        {
            EXPECT_TRUE(created) << "with every allocation granted, start-up succeeds";
            app.Destroy();
            break;
        }
        if (created)
        {
            // Only the processor meter's own set-up may fail without ending start-up.
            ASSERT_NE(app.cpuMeter, nullptr);
            EXPECT_FALSE(app.cpuMeter->canRead);
        }
        for (size_t k = 0; k < std::size(owned); ++k)
        {
            const bool previousExists = k == 0 || !owned[k - 1].missing(app);
            if (owned[k].missing(app) && previousExists && failedSize == owned[k].size)
            {
                ++ownedFailures;
                EXPECT_TRUE(standin::RecordedMessageBoxes().empty()) << owned[k].name;
                for (size_t later = k + 1; later < std::size(owned); ++later)
                {
                    EXPECT_TRUE(owned[later].missing(app)) << owned[later].name;
                }
            }
        }
        const HWND window = app.window;
        app.Destroy();
        ExpectEverythingUndone(window);
    }
    EXPECT_EQ(ownedFailures, int(std::size(owned)));
}

// The main loop, fed through the queue as any program on the desktop could feed it. The frame
// clock stands still, so the frame counter's running count is the number of frames run.
class MainLoopTest : public AppShellTest
{
  protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        // A quit posted by an earlier window's destruction must not end this loop.
        MSG stale;
        while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE))
        {
        }
        standin::SetClock(standin::Clock::MultimediaTimer, 5000);
        ASSERT_TRUE(app.Create());
    }

    void TearDown() override
    {
        app.Destroy();
        standin::UseRealClock(standin::Clock::MultimediaTimer);
        AppShellTest::TearDown();
    }

    void Post(UINT message, WPARAM wParam, LPARAM lParam = 1)
    {
        ASSERT_TRUE(PostMessageW(app.window, message, wParam, lParam));
    }

    int Frames() const { return app.frameCounter->frameCount; }

    AppShell app;
};

TEST_F(MainLoopTest, ThePassThatTakesEscapeStillRunsItsFrame)
{
    Post(WM_KEYDOWN, VK_ESCAPE);
    app.Run();
    EXPECT_EQ(Frames(), 1);
    EXPECT_TRUE(app.keyTable->IsDown(VK_ESCAPE));
}

int Presents()
{
    int presents = 0;
    for (const standin::RecordedCall& call : standin::RecordedCalls())
    {
        presents += call.call == "Present" ? 1 : 0;
    }
    return presents;
}

TEST_F(MainLoopTest, EachFrameShowsTheMeasurementsAndPresentsOnce)
{
    Post(WM_KEYDOWN, VK_F1);
    Post(WM_KEYDOWN, VK_ESCAPE);
    standin::ClearRecordedCalls();
    standin::RecordCalls(true);
    app.Run();
    standin::RecordCalls(false);
    EXPECT_EQ(Frames(), 2);
    EXPECT_EQ(Presents(), 2);
    // The clock stands still, so the frame rate shown is 0, which is red.
    const TextLine* frameRateLine = app.scene->overlay->frameRateLine;
    EXPECT_EQ(frameRateLine->red, 1.0f);
    EXPECT_EQ(frameRateLine->green, 0.0f);
}

TEST_F(MainLoopTest, AFrameWhoseLineCannotBeRebuiltEndsTheLoopAndPresentsNothing)
{
    standin::FailCreationCall("Map");
    standin::ClearRecordedCalls();
    standin::RecordCalls(true);
    app.Run();
    standin::RecordCalls(false);
    standin::ClearCreationFailure();
    EXPECT_EQ(Frames(), 1);
    EXPECT_EQ(Presents(), 0);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
}

TEST_F(MainLoopTest, ThePassThatTakesTheQuitMessageRunsNoFrame)
{
    PostQuitMessage(0);
    app.Run();
    EXPECT_EQ(Frames(), 0);
}

TEST_F(MainLoopTest, ABurstIsWorkedOffOneMessagePerFrame)
{
    // Keys without characters, so that no character messages join the queue.
    for (WPARAM key = VK_F1; key < VK_F1 + 5; ++key)
    {
        Post(WM_KEYDOWN, key);
    }
    Post(WM_CLOSE, 0, 0);
    app.Run();
    // Five key passes and the close pass run frames; the quit that the close posts ends the loop.
    EXPECT_EQ(Frames(), 6);
    for (WPARAM key = VK_F1; key < VK_F1 + 5; ++key)
    {
        EXPECT_TRUE(app.keyTable->IsDown(key));
    }
    EXPECT_NE(app.window, nullptr) << "a close request leaves the window to shut-down";
}

TEST_F(MainLoopTest, PassesWithoutMessagesRunFramesAndNeverWait)
{
    // Each frame draws the overlay, some milliseconds on a software renderer; a loop that waited
    // for messages would run only the Escape pass's frame.
    std::thread person(
        [this]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            PostMessageW(app.window, WM_KEYDOWN, VK_ESCAPE, 1);
        });
    app.Run();
    person.join();
    EXPECT_GT(Frames(), 10);
}

TEST_F(MainLoopTest, KeysPressedWithAltAreNotRecorded)
{
    Post(WM_SYSKEYDOWN, 'A', LPARAM(1 | (1 << 29)));
    Post(WM_KEYDOWN, VK_ESCAPE);
    app.Run();
    EXPECT_FALSE(app.keyTable->IsDown('A'));
}

TEST_F(MainLoopTest, AKeyStaysDownThroughRepeatsAndOneKeyUpClearsIt)
{
    Post(WM_KEYDOWN, VK_F1 + 1);
    Post(WM_KEYDOWN, VK_F1 + 1, LPARAM(1 | (1 << 30)));
    Post(WM_KEYDOWN, VK_F1 + 1, LPARAM(1 | (1 << 30)));
    PostQuitMessage(0);
    app.Run();
    EXPECT_TRUE(app.keyTable->IsDown(VK_F1 + 1));

    Post(WM_KEYUP, VK_F1 + 1, LPARAM(1 | (3u << 30)));
    PostQuitMessage(0);
    app.Run();
    EXPECT_FALSE(app.keyTable->IsDown(VK_F1 + 1));
}

TEST_F(MainLoopTest, KeyCodesOutsideTheTableFromOtherProgramsAreIgnored)
{
    for (const WPARAM key :
         {WPARAM(256), WPARAM(0xFFFF), ~WPARAM(0), (WPARAM(1) << 32) + VK_ESCAPE})
    {
        Post(WM_KEYDOWN, key);
        Post(WM_KEYUP, key);
    }
    Post(WM_KEYDOWN, (WPARAM(1) << 32) + VK_ESCAPE);
    PostQuitMessage(0);
    app.Run();
    EXPECT_EQ(Frames(), 9) << "Escape's code above the table's width must not end the loop";
    for (uintptr_t key = 0; key < KeyStateTable::keyCount; ++key)
    {
        EXPECT_FALSE(app.keyTable->IsDown(key)) << key;
    }
}
} // namespace
