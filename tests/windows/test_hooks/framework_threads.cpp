// GoogleTest starts threads of its own: one waits on each thread that has used the framework's
// thread-local values (a scoped trace, a failure report) and lives as long as that thread. Its
// calls are renamed to reach this slot, which leads straight to kernel32's CreateThread, so that
// the thread test hooks count the threads that the program starts and no others.
#include "kernel32_thread.h"

extern "C"
{
    CreateThreadFunction __imp_FrameworkCreateThread = StartWithKernel32;
}
