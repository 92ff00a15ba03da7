// CreateThread on std::thread: the routine runs at once on a detached thread.
#include <windows.h>

#include "report.h"
#include "win32_handles.h"
#include "win32_hooks.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace
{
const char* const family = "kernel32";

// Incremented before use, so the first thread gets 1 and its handle is not null.
std::atomic<DWORD> lastThreadId{0};
} // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId)
{
    // Refused instead of ignored: a caller asking for a suspended thread, for instance, would
    // otherwise get one that runs at once.
    if (attributes != nullptr || stackSize != 0 || creationFlags != 0)
    {
        standin::Report(family, "CreateThread",
                        "only default attributes, stack size and flags are supported");
        return nullptr;
    }
    if (startAddress == nullptr || standin::win32::ThreadCreationRefused())
    {
        return nullptr;
    }
    // Taken before the thread exists, so a failed start leaves a gap in the numbers.
    const DWORD id = ++lastThreadId;
    try
    {
        // Counted before the start, since a short routine could otherwise subtract itself first
        // and take the count below zero.
        standin::win32::CountRunningThread(1);
        std::thread(
            [startAddress, parameter]
            {
                startAddress(parameter);
                standin::win32::CountRunningThread(-1);
            })
            .detach();
    }
    catch (const std::system_error& error)
    {
        // The lambda never ran, so its own decrement has to be made here.
        standin::win32::CountRunningThread(-1);
        standin::Report(family, "CreateThread", error.what());
        return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        standin::win32::CountRunningThread(-1);
        return nullptr;
    }
    // The routine may already be running, or finished, before the id is written.
    if (threadId != nullptr)
    {
        *threadId = id;
    }
    // A distinct, non-null value that names the thread; it cannot be waited on or closed.
    return standin::ToThreadHandle(id);
}
