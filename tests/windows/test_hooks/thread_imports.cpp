// CreateThread of a Windows test binary, made to fail on request and counting the threads whose
// routine has not returned: the program's calls reach it through this import slot, and it starts
// each thread with kernel32's own function.
#include "kernel32_thread.h"
#include "thread_test_hooks.h"

#include <atomic>
#include <new>

namespace
{
std::atomic<bool> failing{false};
std::atomic<int> running{0};

struct Start
{
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

DWORD WINAPI Counted(LPVOID start)
{
    const Start what = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    const DWORD result = what.routine(what.parameter);
    --running;
    return result;
}

HANDLE WINAPI TestCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                               LPDWORD threadId)
{
    Start* start = failing ? nullptr : new (std::nothrow) Start{routine, parameter};
    if (start == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ++running;
    const HANDLE thread = StartWithKernel32(attributes, stackSize, Counted, start, flags, threadId);
    if (thread == nullptr)
    {
        --running;
        delete start;
    }
    return thread;
}
} // namespace

extern "C"
{
    CreateThreadFunction __imp_CreateThread = TestCreateThread;
}

namespace standin
{
void FailThreadCreation(bool fail)
{
    failing = fail;
}

int RunningThreads()
{
    return running;
}
} // namespace standin
