// The two millisecond clocks of a Windows test binary: the stand-in's settable clocks, compiled
// in and put in the import slots of timeGetTime and GetTickCount, which the program calls through.
#include <windows.h>

// The stand-in's definitions, by their link names, which the SDK's declarations would only reach
// through the import slots.
extern "C"
{
    DWORD WINAPI StandinTimeGetTime() __asm__("timeGetTime");
    DWORD WINAPI StandinGetTickCount() __asm__("GetTickCount");

    decltype(&StandinTimeGetTime) __imp_timeGetTime = StandinTimeGetTime;
    decltype(&StandinGetTickCount) __imp_GetTickCount = StandinGetTickCount;
}
