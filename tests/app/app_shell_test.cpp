// The application object's start-up, main loop and shut-down, on a real window.
#include "app/AppShell.h"
#include "app/KeyStateTable.h"

#include "failing_allocator.h"
#include "msgbox_seam.h"

#include <gtest/gtest.h>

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
    }

    void TearDown() override
    {
        failing_allocator::FailNth(0);
        standin::RecordMessageBoxes(false);
    }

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
    const HWND window = app.window;
    app.Destroy();
    EXPECT_EQ(app.keyTable, nullptr);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    ExpectEverythingUndone(window);
}
} // namespace
