// Asks Win32 what a person would read on a top-level window, for the end-to-end tests under Wine
// (it runs beside the client, on the same Wine server):
//     winprobe text CAPTION    waits for the window captioned CAPTION to be shown, prints its
//                              owner's caption (an empty line for none), then its static texts
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
constexpr DWORD hangGuardMs = 180000;

void PrintText(HWND window)
{
    wchar_t text[1024] = {};
    char utf8[4096] = {};
    if (window != nullptr && GetWindowTextW(window, text, 1024) > 0)
    {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
    }
    std::printf("%s\n", utf8);
}

BOOL CALLBACK PrintStaticText(HWND child, LPARAM)
{
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0 && GetWindowTextLengthW(child) > 0)
    {
        PrintText(child);
    }
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || std::wcscmp(argv[1], L"text") != 0)
    {
        std::fprintf(stderr, "usage: winprobe text CAPTION\n");
        return 2;
    }
    const DWORD start = GetTickCount();
    HWND window = nullptr;
    // A box can be found before its texts are in it; it is shown once they are.
    while ((window = FindWindowW(nullptr, argv[2])) == nullptr || !IsWindowVisible(window))
    {
        if (GetTickCount() - start > hangGuardMs)
        {
            std::fprintf(stderr, "winprobe: no window captioned %ls was shown\n", argv[2]);
            return 1;
        }
        Sleep(50);
    }
    PrintText(GetWindow(window, GW_OWNER));
    EnumChildWindows(window, PrintStaticText, 0);
    return 0;
}
