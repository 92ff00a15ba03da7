// The application object's start-up, main loop and shut-down, on a real window.
#include "AppShell.h"
#include "KeyStateTable.h"

#include "CpuMeter.h"
#include "FrameRateCounter.h"
#include "ServerLink.h"
#include "Scene.h"
#include "StatusOverlay.h"

#include "clock_test_hooks.h"
#include "d3d10_test_hooks.h"
#include "counting_allocator.h"
#include "msgbox_test_hooks.h"
#include "ServerSettings.h"
#include "scripted_server.h"
#include "thread_test_hooks.h"
#include "winsock_test_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
        counting_allocator::RefuseNth(0);
        ASSERT_TRUE(server.Listening())
            << "UDP " << serverAddressText << ":" << serverPort << " is held by another program ("
            << server.Problem()
            << "): run the tests in a network namespace of their own, or stop that program";
    }

    void TearDown() override
    {
        counting_allocator::RefuseNth(0);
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
    counting_allocator::RefuseNth(1);
    EXPECT_FALSE(app.Create());
    EXPECT_EQ(counting_allocator::RefusedSize(), sizeof(KeyStateTable));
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
        counting_allocator::RefuseNth(n);
        const bool created = app.Create();
        const size_t failedSize = counting_allocator::RefusedSize();
        counting_allocator::RefuseNth(0);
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

// The two boxes of the network's start-up, each from its own failure: the sockets library's
// start-up (a version other than 2.0 granted, a protocol catalogue that cannot be read) and a
// refused connect. Each is one modal OK box owned by the main window; shut-down undoes everything.
TEST_F(AppShellTest, ANetworkThatCannotStartOrConnectShowsItsBoxOwnedByTheWindow)
{
    struct Failure
    {
        const char* what;
        void (*arrange)(ScriptedServer&);
        const char* text;
        int connects;
    };
    const Failure failures[] = {
        {"version 2.2 granted", [](ScriptedServer&) { standin::GrantSocketsVersion(0x0202); },
         "Could not initialize the network object.", 0},
        {"version 1.1 granted", [](ScriptedServer&) { standin::GrantSocketsVersion(0x0101); },
         "Could not initialize the network object.", 0},
        {"unreadable protocol catalogue",
         [](ScriptedServer&) { standin::FailProtocolCatalogue(true); },
         "Could not initialize the network object.", 0},
        {"connect refused", [](ScriptedServer& s) { s.RefuseConnects(true); },
         "Could not connect to server.", 1},
    };
    for (const Failure& failure : failures)
    {
        SCOPED_TRACE(failure.what);
        standin::ClearRecordedMessageBoxes();
        failure.arrange(server);
        const int connectsBefore = server.Connects();
        AppShell app;
        EXPECT_FALSE(app.Create());
        standin::GrantSocketsVersion(0);
        standin::FailProtocolCatalogue(false);
        server.RefuseConnects(false);
        const HWND window = app.window;
        EXPECT_NE(window, nullptr);
        EXPECT_NE(app.serverLink, nullptr);
        EXPECT_FALSE(app.serverLink->online);
        // A client that gave up waiting (a machine busy enough to hold the server's thread back
        // past the handshake's time) may have returned before that thread counted its request.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.Connects() - connectsBefore < failure.connects &&
               std::chrono::steady_clock::now() < guard)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(server.Connects() - connectsBefore, failure.connects);
        const std::vector<standin::RecordedMessageBox> boxes = standin::RecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, window);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, failure.text);
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
        app.Destroy();
        ExpectEverythingUndone(window);
    }
}

// The main loop, fed through the queue as any program on the desktop could feed it. The frame
// clock stands still, so the frame counter's running count is the number of frames run.
class MainLoopTest : public AppShellTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AppShellTest::SetUp());
        // A quit posted by an earlier window's destruction must not end this loop.
        MSG stale;
        while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE))
        {
        }
        standin::SetClock(standin::Clock::MultimediaTimer, 5000);
        ASSERT_TRUE(app.Create());
        created = true;
    }

    void TearDown() override
    {
        if (created)
        {
            app.Destroy();
        }
        standin::UseRealClock(standin::Clock::MultimediaTimer);
        AppShellTest::TearDown();
    }

    void Post(UINT message, WPARAM wParam, LPARAM lParam = 1)
    {
        ASSERT_TRUE(PostMessageW(app.window, message, wParam, lParam));
    }

    int Frames() const { return app.frameCounter->frameCount; }

    // Whether the window still exists and is shown: ShowWindow tells what it was before.
    bool WindowShown() { return ShowWindow(app.window, SW_SHOW) != FALSE; }

    AppShell app;
    bool created = false;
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

// Each frame rebuilds the three lines in turn, one Map each: the frame rate's, the processor
// load's, the latency's. Whichever cannot be rebuilt ends the loop, and nothing is presented.
// Escape waits in the queue, so that a loop that went on would still end after that pass.
TEST_F(MainLoopTest, AFrameWhoseLineCannotBeRebuiltEndsTheLoopAndPresentsNothing)
{
    for (const int line : {1, 2, 3})
    {
        SCOPED_TRACE(line);
        Post(WM_KEYDOWN, VK_ESCAPE);
        const int framesBefore = Frames();
        standin::FailCreationCall("Map", line);
        standin::ClearRecordedCalls();
        standin::RecordCalls(true);
        app.Run();
        standin::RecordCalls(false);
        standin::ClearCreationFailure();
        EXPECT_EQ(Frames() - framesBefore, 1);
        EXPECT_EQ(Presents(), 0);
        MSG rest;
        while (PeekMessageW(&rest, nullptr, 0, 0, PM_REMOVE))
        {
        }
        app.keyTable->Release(VK_ESCAPE);
        EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    }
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
    EXPECT_TRUE(WindowShown()) << "a close request leaves the window to shut-down";
}

// Both ask the main loop to end, with a quit message whose code is 0, and neither destroys the
// window: that is left to shut-down.
TEST_F(MainLoopTest, CloseAndDestroyPostTheQuitMessageAndLeaveTheWindowOpen)
{
    for (const UINT message : {UINT(WM_CLOSE), UINT(WM_DESTROY)})
    {
        SCOPED_TRACE(message);
        EXPECT_EQ(AppWindowProc(app.window, message, 0, 0), 0);
        MSG msg{};
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "one quit message only";
        EXPECT_TRUE(WindowShown());
    }
}

// No message ever comes: the frames alone must end the loop, by the line that cannot be rebuilt
// in the sixth frame. A loop that waited for a message would hang in its first pass; a guard
// posts Escape after a long while, so that such a loop ends with one frame and fails the test.
TEST_F(MainLoopTest, PassesWithoutMessagesRunFramesAndNeverWait)
{
    constexpr int mapsPerFrame = 3;
    standin::FailCreationCall("Map", 5 * mapsPerFrame + 1);
    std::mutex lock;
    std::condition_variable ended;
    bool loopEnded = false;
    const HWND window = app.window;
    std::thread guard(
        [&]
        {
            std::unique_lock<std::mutex> hold(lock);
            if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return loopEnded; }))
            {
                PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
            }
        });
    app.Run();
    {
        std::lock_guard<std::mutex> hold(lock);
        loopEnded = true;
    }
    ended.notify_all();
    guard.join();
    standin::ClearCreationFailure();
    EXPECT_EQ(Frames(), 6);
    EXPECT_FALSE(app.keyTable->IsDown(VK_ESCAPE));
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
