// CreateThread's test hooks: creation refused on request, and the threads whose routine has not
// returned counted. Part of the test-hook library that test binaries link, in place of the shipped
// program's hooks (win32_hooks_off.cpp).
#include "thread_test_hooks.h"
#include "win32_hooks.h"

#include <atomic>

namespace
{
std::atomic<bool> failCreation{false};
std::atomic<int> runningThreads{0};
} // namespace

namespace standin
{
namespace win32
{
bool ThreadCreationRefused()
{
    return failCreation.load();
}

void CountRunningThread(int delta)
{
    runningThreads += delta;
}
} // namespace win32

void FailThreadCreation(bool fail)
{
    failCreation.store(fail);
}

int RunningThreads()
{
    return runningThreads.load();
}
} // namespace standin
