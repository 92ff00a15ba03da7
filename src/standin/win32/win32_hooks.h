// Where win32 lets a test binary in: clocks set by the test, message boxes recorded instead of
// shown, thread creation refused and running threads counted. In the shipped program the hooks do
// nothing (win32_hooks_off.cpp); the test-hook library that test binaries link defines them in
// their place (clock_test_hooks.cpp, msgbox_test_hooks.cpp, thread_test_hooks.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace standin::win32
{
// The monotonic clock in wrapping 32-bit milliseconds, which both clocks read.
uint32_t MonotonicMilliseconds();
// What timeGetTime and GetTickCount return, given the monotonic clock's reading.
uint32_t MultimediaTimerReading(uint32_t monotonic);
uint32_t TickCountReading(uint32_t monotonic);

// True when the box is taken down for the test instead of shown.
bool MessageBoxRecorded(HWND owner, const std::string& caption, const std::string& text, UINT type);

bool ThreadCreationRefused();
// +1 when a thread is about to start, -1 when its routine has returned or it did not start.
void CountRunningThread(int delta);
} // namespace standin::win32
