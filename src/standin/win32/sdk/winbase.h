// Stand-in: the kernel32 subset: the tick count and thread creation.
// Not reproduced: thread handles that can be waited on or closed, security attributes, stack sizes.
#pragma once

#include "windef.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define ZeroMemory(destination, length) std::memset((destination), 0, (length))

DWORD WINAPI GetTickCount(void);
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);
