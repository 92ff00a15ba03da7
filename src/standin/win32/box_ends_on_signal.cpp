#include "box_ends_on_signal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace standin
{
namespace
{
// How often, once told, the box's process is looked for: it may not have started yet.
constexpr int lookAgainMs = 10;

// Written by the signal handler, on whichever thread takes the signal, and read by the others:
// lock-free atomics, as a volatile is safe on one thread only.
int wake[2] = {-1, -1};
std::atomic<int> told{0};
std::atomic<int> toldBy{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> boxClosed{false};

extern "C" void OnTermination(int signal)
{
    const int saved = errno;
    toldBy.store(signal);
    told.store(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    errno = saved;
}

void Drain()
{
    char bytes[64];
    while (read(wake[0], bytes, sizeof bytes) > 0)
    {
    }
}

// The children of this process, from every thread.
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", gone))
    {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
        {
            children.push_back(child);
        }
    }
    return children;
}

bool Handles(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler != SIG_DFL &&
           action.sa_handler != SIG_IGN;
}
} // namespace

BoxEndsOnSignal::BoxEndsOnSignal()
{
    // Without a way to be woken, the box waits for its button, as it always did.
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        return;
    }
    Drain();
    try
    {
        childrenBefore = Children();
        boxClosed = false;
        struct sigaction ending
        {
        };
        ending.sa_handler = OnTermination;
        sigemptyset(&ending.sa_mask);
        ending.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &ending, &previousTerm);
        sigaction(SIGINT, &ending, &previousInt);
        watching = true;
        watcher = std::thread(&BoxEndsOnSignal::Watch, this);
    }
    catch (const std::exception&)
    {
        if (watching)
        {
            sigaction(SIGTERM, &previousTerm, nullptr);
            sigaction(SIGINT, &previousInt, nullptr);
            watching = false;
        }
    }
}

BoxEndsOnSignal::~BoxEndsOnSignal()
{
    if (!watching)
    {
        return;
    }
    boxClosed = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    watcher.join();
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    // What would have handled the signal hears of it now; a default that ends the process is
    // left out, as the box has already answered it.
    const int signal = toldBy.load();
    if (told.load() != 0 && Handles(signal == SIGINT ? previousInt : previousTerm))
    {
        raise(signal);
    }
}

bool BoxEndsOnSignal::Told()
{
    return told.load() != 0;
}

void BoxEndsOnSignal::Watch()
{
    while (!boxClosed)
    {
        pollfd ready{wake[0], POLLIN, 0};
        poll(&ready, 1, told.load() != 0 ? lookAgainMs : -1);
        Drain();
        if (told.load() == 0 || boxClosed)
        {
            continue;
        }
        try
        {
            for (const pid_t child : Children())
            {
                if (std::find(childrenBefore.begin(), childrenBefore.end(), child) ==
                    childrenBefore.end())
                {
                    kill(child, SIGKILL);
                }
            }
        }
        catch (const std::exception&)
        {
            // Looked for again at the next turn.
        }
    }
}
} // namespace standin
