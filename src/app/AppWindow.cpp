/*
 * Registers the window class, opens a centred popup window and routes its messages to the
 * application object. Windows calls the free function AppWindowProc, which reaches the object
 * through appShellInstance; that pointer therefore has to be set for the whole life of the window.
 * Key messages update the key table, closing posts the quit message, and the rest gets the default
 * handling.
 */
#include "AppShell.h"

#include "KeyStateTable.h"

namespace
{
constexpr int windowWidth = 800;
constexpr int windowHeight = 600;
} // namespace

AppShell* appShellInstance = nullptr;

void AppShell::CreateMainWindow(int& screenWidth, int& screenHeight)
{
    // Set before the window exists, because CreateWindowExW already sends messages to
    // AppWindowProc.
    appShellInstance = this;
    instance = GetModuleHandleW(nullptr);
    applicationName = L"Ombrix";

    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = applicationName;
    RegisterClassExW(&windowClass);

    // Signed division truncates toward zero: a screen narrower than the window overhangs evenly.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - windowWidth) / 2;
    // On a screen 1080 pixels high this gives (1080 - 600) / 2 = 240.
    const int y = (GetSystemMetrics(SM_CYSCREEN) - windowHeight) / 2;
    screenWidth = windowWidth;
    screenHeight = windowHeight;

    // A popup has no border or title bar, so the client area is the full 800 by 600 reported to
    // the caller.
    window = CreateWindowExW(WS_EX_APPWINDOW, applicationName, applicationName,
                             WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, windowWidth,
                             windowHeight, nullptr, nullptr, instance, nullptr);

    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);

    ShowCursor(FALSE);
}

void AppShell::DestroyMainWindow()
{
    // ShowCursor keeps a count, so this balances the hiding at creation.
    ShowCursor(TRUE);

    // Sends WM_DESTROY during the call, so appShellInstance is cleared only afterwards. The class
    // can be unregistered only once its window is gone.
    DestroyWindow(window);
    window = nullptr;

    UnregisterClassW(applicationName, instance);
    instance = nullptr;

    appShellInstance = nullptr;
}

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
    case WM_CLOSE:
        // Closing is left to shut-down: the main loop ends on the quit message.
        PostQuitMessage(0);
        return 0;
    default:
        return appShellInstance->HandleMessage(hwnd, message, wParam, lParam);
    }
}

LRESULT AppShell::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_KEYDOWN:
        keyTable->Press(wParam);
        return 0;
    case WM_KEYUP:
        keyTable->Release(wParam);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
