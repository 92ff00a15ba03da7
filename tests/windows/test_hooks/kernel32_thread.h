// kernel32's own CreateThread, for the import slots that lead to it.
#pragma once

#include <windows.h>

using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                             LPVOID, DWORD, LPDWORD);

inline HANDLE WINAPI StartWithKernel32(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                       LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                                       DWORD flags, LPDWORD threadId)
{
    static const auto real = reinterpret_cast<CreateThreadFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateThread")));
    return real(attributes, stackSize, routine, parameter, flags, threadId);
}
