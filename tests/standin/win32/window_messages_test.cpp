// The stand-in's windows and messages, driven as a person and the window system would drive them:
// real X key events through XTEST, close requests, and the message queue's Win32 rules.
#include <windows.h>

#include "msgbox_test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Seen
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    CREATESTRUCTW create; // what WM_NCCREATE and WM_CREATE point at, which lives only in the call
};

// Filled by RecordingProc in the order of its calls, so it also holds messages sent straight to
// the procedure that never pass through the queue.
std::vector<Seen> seen;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CREATESTRUCTW create{};
    if (message == WM_NCCREATE || message == WM_CREATE)
    {
        create = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
    }
    // Recorded before the default handling, so that messages sent from inside DefWindowProcW land
    // after the one that caused them.
    seen.push_back({message, wParam, lParam, create});
    if (message == WM_CLOSE)
    {
        // Closing ends in a quit message and leaves the window alive for TearDown. The exit code 3
        // is what the close request test looks for.
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* const className = L"StandinTest";

// The X window id of a top-level window, by its title; empty when there is none.
std::string WindowIdOf(const std::string& title)
{
    // The title sits between single quotes in a shell command, so it must hold no single quote
    // itself. sed prints only the hexadecimal id and prints nothing when no window matches, which
    // makes fgets return null.
    const std::string command = "xwininfo -name '" + title +
                                "' 2>/dev/null | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[64] = {};
    const bool found = fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    std::string id = found ? buffer : "";
    // fgets keeps the newline, which would cut a later shell command in two where the id is
    // followed by more arguments.
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
    {
        id.pop_back();
    }
    return id;
}

// Gives each test a registered class, one visible window that has the keyboard, and an empty
// record. The window covers x 100 to 419 and y 50 to 289 on the screen, which matters to tests
// that move the pointer.
class WindowMessages : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        seen.clear();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        window = CreateWindowExW(WS_EX_APPWINDOW, className, L"Standin test", WS_POPUP, 100, 50,
                                 320, 240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        // XTEST keys go to whichever window has the keyboard, so without the focus the key tests
        // would record nothing.
        SetForegroundWindow(window);
        SetFocus(window);
        // Lets the messages caused by showing and focusing arrive, then drops them, so that index
        // 0 in a test is the first message of its own making.
        Drain();
        seen.clear();
    }

    void TearDown() override
    {
        // The window has to go before its class, which cannot be unregistered while a window uses
        // it. The result is not checked because a test may already have destroyed the window.
        DestroyWindow(window);
        EXPECT_TRUE(UnregisterClassW(className, GetModuleHandleW(nullptr)));
        MSG msg;
        // The queue belongs to the thread and outlives the window, so a leftover message such as
        // WM_QUIT would turn up in the next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    // Takes every message that arrives within the time, dispatching each.
    std::vector<MSG> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300))
    {
        std::vector<MSG> taken;
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - last < quiet)
        {
            MSG msg;
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                taken.push_back(msg);
                // Posts the WM_CHAR that a later pass of this loop takes; without this call no
                // character would reach the record.
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                // Each message restarts the wait, so with the default the loop ends after 300 ms
                // of silence, not 300 ms in all.
                last = std::chrono::steady_clock::now();
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return taken;
    }

    // The ASSERT macros need a function returning void. A failure here leaves only this helper,
    // and the calling test goes on.
    static void Xdotool(const std::string& args)
    {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
    }

    // The range runs from 0x100 to 0x106, so it takes in plain and system key-downs and key-ups as
    // well as the character messages.
    static std::vector<Seen> Keys()
    {
        std::vector<Seen> keys;
        for (const Seen& s : seen)
        {
            if (s.message >= WM_KEYDOWN && s.message <= WM_SYSCHAR)
            {
                keys.push_back(s);
            }
        }
        return keys;
    }

    HWND window = nullptr;
};

TEST_F(WindowMessages, KeysBecomeVirtualKeyMessages)
{
    // The virtual key of a letter or digit is its upper-case ASCII code, so "a" is expected as
    // 0x41. The function keys are consecutive, which makes F12 VK_F1 + 11, or 0x7B.
    struct Case
    {
        const char* key;
        WPARAM vk;
    } cases[] = {{"a", 'A'},
                 {"z", 'Z'},
                 {"7", '7'},
                 {"Escape", VK_ESCAPE},
                 {"Return", VK_RETURN},
                 {"space", VK_SPACE},
                 {"Tab", VK_TAB},
                 {"BackSpace", VK_BACK},
                 {"Left", VK_LEFT},
                 {"Down", VK_DOWN},
                 {"F1", VK_F1},
                 {"F12", VK_F1 + 11}};
    for (const Case& c : cases)
    {
        seen.clear();
        Xdotool(std::string("key ") + c.key);
        Drain();
        std::vector<Seen> keys = Keys();
        // Some of these keys also produce a character and others, such as the arrows, do not.
        // Without the characters each key leaves exactly one key-down and one key-up.
        std::erase_if(keys, [](const Seen& s) { return s.message == WM_CHAR; });
        ASSERT_EQ(keys.size(), 2u) << c.key;
        EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN)) << c.key;
        EXPECT_EQ(keys[0].wParam, c.vk) << c.key;
        EXPECT_EQ(keys[1].message, UINT(WM_KEYUP)) << c.key;
        EXPECT_EQ(keys[1].wParam, c.vk) << c.key;
    }
}

TEST_F(WindowMessages, TranslateMessageAddsTheCharacterRightAfterItsKey)
{
    Xdotool("key a");
    Drain();
    const std::vector<Seen> keys = Keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[1].message, UINT(WM_CHAR));
    // The character is the lower-case letter, 0x61, although the key-down before it carries the
    // virtual key 0x41.
    EXPECT_EQ(keys[1].wParam, WPARAM('a'));
    EXPECT_EQ(keys[2].message, UINT(WM_KEYUP));
}

TEST_F(WindowMessages, KeysPressedWithAltAreSystemKeys)
{
    Xdotool("key alt+x");
    Drain();
    int systemDowns = 0;
    for (const Seen& s : Keys())
    {
        // Alt sends messages of its own, and the character message carries 'x' rather than 'X';
        // both are passed over here.
        if (s.wParam != 'X')
        {
            continue;
        }
        EXPECT_NE(s.message, UINT(WM_KEYDOWN)) << "a key pressed with Alt is no plain key-down";
        if (s.message == WM_SYSKEYDOWN)
        {
            ++systemDowns;
            EXPECT_NE(s.lParam & (1 << 29), 0) << "the context code marks Alt";
        }
    }
    EXPECT_EQ(systemDowns, 1);
}

TEST_F(WindowMessages, HeldKeyRepeatsKeyDownThenOneKeyUp)
{
    Xdotool("keydown b");
    // Has to outlast the X server's delay before auto-repeat, or there would be no repeat to
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    Xdotool("keyup b");
    Drain();
    std::vector<Seen> keys = Keys();
    std::erase_if(keys, [](const Seen& s) { return s.message == WM_CHAR; });
    ASSERT_GE(keys.size(), 3u) << "the X server's auto-repeat should have sent more key-downs";
    EXPECT_EQ(keys[0].lParam & (1 << 30), 0) << "first press: key was up before";
    // Skips the first press and the final key-up: with three messages only index 1 is checked.
    for (size_t i = 1; i + 1 < keys.size(); ++i)
    {
        EXPECT_EQ(keys[i].message, UINT(WM_KEYDOWN));
        EXPECT_NE(keys[i].lParam & (1 << 30), 0) << "repeat: key was down before";
    }
    EXPECT_EQ(keys.back().message, UINT(WM_KEYUP));
}

TEST_F(WindowMessages, AKeyHeldInTheWindowStillRepeatsOnceThePointerComesBack)
{
    // The pointer coming in tells the window which keys are down: one pressed in the window is
    // still its own, unlike one held from before it had the keyboard.
    Xdotool("keydown b");
    // The first move leaves the window and the second comes back inside it, while the key stays
    // down.
    Xdotool("mousemove 0 0");
    Xdotool("mousemove 200 150");
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    Xdotool("keyup b");
    Drain();
    std::vector<Seen> keys = Keys();
    std::erase_if(keys, [](const Seen& s) { return s.message == WM_CHAR; });
    ASSERT_GE(keys.size(), 3u) << "the repeats after the pointer came back should be key-downs";
    EXPECT_EQ(keys[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[keys.size() - 2].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys.back().message, UINT(WM_KEYUP));
}

TEST_F(WindowMessages, CloseRequestFromTheWindowSystemIsWmClose)
{
    const std::string id = WindowIdOf("Standin test");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(std::system((std::string(std::getenv("OMBRIX_XPROBE")) + " close " + id).c_str()), 0);
    const std::vector<MSG> taken = Drain();
    // Dispatching WM_CLOSE runs RecordingProc, which posts the quit that the next pass takes,
    // hence exactly two messages.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, UINT(WM_CLOSE));
    EXPECT_EQ(taken[0].hwnd, window);
    EXPECT_EQ(taken[1].message, UINT(WM_QUIT));
    EXPECT_EQ(taken[1].wParam, WPARAM(3));
}

TEST_F(WindowMessages, PostedMessagesComeInOrderAndQuitOnlyWhenTheQueueIsEmpty)
{
    MSG msg;
    msg.message = 0x4242;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x4242u) << "a pass that takes nothing leaves the record as it was";

    // Posted first but expected last, since posted messages are handed out ahead of a pending
    // quit.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(window, WM_KEYDOWN, VK_F1, 0));
    ASSERT_TRUE(PostMessageW(window, WM_KEYUP, VK_F1, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KEYUP)) << "PM_NOREMOVE leaves it in the queue";
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KEYUP));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(7));
    // A quit message is addressed to the thread, not to a window.
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit message comes once";
}

TEST_F(WindowMessages, DefaultHandlingOfCloseDestroysTheWindow)
{
    // Called directly because RecordingProc answers WM_CLOSE itself. The messages of the
    // destruction still go through RecordingProc, so they end the record.
    EXPECT_EQ(DefWindowProcW(window, WM_CLOSE, 0, 0), 0);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].message, UINT(WM_DESTROY));
    EXPECT_EQ(seen.back().message, UINT(WM_NCDESTROY));
    EXPECT_FALSE(DestroyWindow(window)) << "already gone";
    EXPECT_TRUE(WindowIdOf("Standin test").empty());
}

TEST_F(WindowMessages, AClassWithLiveWindowsStaysRegistered)
{
    EXPECT_FALSE(UnregisterClassW(className, GetModuleHandleW(nullptr)));
    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = RecordingProc;
    again.hInstance = GetModuleHandleW(nullptr);
    again.lpszClassName = className;
    // Also shows that the refused unregistration above left the class in place.
    EXPECT_EQ(RegisterClassExW(&again), 0) << "a class name is registered once";
}

// Does without the fixture, whose SetUp clears the creation messages that are checked here.
TEST(WindowCreation, CreationMessagesReachTheProcedureBeforeCreateReturns)
{
    seen.clear();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CreationTest";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    const HWND window = CreateWindowExW(0, L"CreationTest", L"Creation", WS_POPUP, 0, 0, 64, 48,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, UINT(WM_NCCREATE));
    EXPECT_EQ(seen[1].message, UINT(WM_CREATE));
    EXPECT_EQ(seen[1].create.cx, 64);
    EXPECT_EQ(seen[1].create.cy, 48);
    EXPECT_EQ(seen[2].message, UINT(WM_SIZE));
    // The width is in the low word and the height in the high one: 48 * 65536 + 64 = 3145792.
    EXPECT_EQ(seen[2].lParam, MAKELPARAM(64, 48));
    seen.clear();
    ShowWindow(window, SW_SHOW);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, UINT(WM_SHOWWINDOW));
    // Nothing pumps the queue in this test, so these messages must have been sent from within
    // ShowWindow.
    EXPECT_EQ(seen.back().message, UINT(WM_ACTIVATE));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(L"CreationTest", GetModuleHandleW(nullptr)));
}

TEST(WindowCreation, AnUnknownClassMakesNoWindow)
{
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr),
              nullptr);
}

TEST(ScreenAndCursor, MetricsAreThePrimaryDisplaysSize)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST(ScreenAndCursor, ShowCursorKeepsTheDisplayCounter)
{
    // Each call returns the new count, and the calls balance so that the counter ends at 0 again.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
}

TEST(MessageBoxes, RecordedBoxesKeepOwnerCaptionTextAndType)
{
    standin::RecordMessageBoxes(true);
    // Drops boxes recorded earlier, so that the count of one below is this test's own.
    standin::ClearRecordedMessageBoxes();
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(MessageBoxW(owner, L"Could not connect to server.", L"Error", MB_OK), IDOK);
    const auto boxes = standin::RecordedMessageBoxes();
    // Switched off before the assertions, since a failed ASSERT would leave the test with
    // recording still on.
    standin::RecordMessageBoxes(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Could not connect to server.");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
}

TEST(MessageBoxes, ARealBoxIsModalUntilAPersonPressesReturn)
{
    std::atomic<bool> answered{false};
    std::atomic<bool> pressed{false};
    std::thread person(
        [&answered, &pressed]
        {
            // A busy machine may take its time to show the box, and a key pressed before the box
            // listens is lost: as a person would, press again until the box is gone. The guard
            // only stops a hang.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            std::string id;
            while (!answered && std::chrono::steady_clock::now() < giveUp)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (id.empty())
                {
                    id = WindowIdOf("Ombrix box test");
                }
                else
                {
                    // Set before the key is sent, so that a box closed by this very press finds it
                    // already true.
                    pressed = true;
                    std::system(("xdotool key --window " + id + " Return 2>/dev/null").c_str());
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            }
            EXPECT_TRUE(answered) << (id.empty() ? "no box appeared" : "the box took no key");
        });
    const int result = MessageBoxW(nullptr, L"Caf\u00e9 is open.", L"Ombrix box test", MB_OK);
    // Copied at once, because the other thread could still set it after a box that returned too
    // early.
    const bool returnedAfterAPress = pressed;
    // Ends the other thread's loop; joining without it would wait out the 120 seconds.
    answered = true;
    person.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(returnedAfterAPress) << "the box did not wait for the person";
}
} // namespace
