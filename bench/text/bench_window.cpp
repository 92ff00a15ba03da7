/*
 * Moves the process into the run tree and puts up the borderless window the text benchmarks draw
 * in, each reporting failure through its return value.
 */
#include "bench_window.h"

#include <filesystem>
#include <system_error>

namespace
{
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

bool EnterRunTree()
{
    std::error_code error;
    // With an error_code the call reports a missing directory through the result instead of
    // throwing.
    std::filesystem::current_path(OMBRIX_RUN_BIN, error);
    return !error;
}

HWND CreateBenchWindow()
{
    // A class name registers once per process, so this runs on the first call only; a failure is
    // kept as well, and later calls then return null.
    static const ATOM registered = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OmbrixTextBench";
        return RegisterClassExW(&windowClass);
    }();
    if (registered == 0)
    {
        return nullptr;
    }
    HWND window =
        CreateWindowExW(0, L"OmbrixTextBench", L"text bench", WS_POPUP, 0, 0, benchWidth,
                        benchHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr)
    {
        ShowWindow(window, SW_SHOW);
    }
    return window;
}
