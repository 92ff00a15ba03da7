// A message box that a termination signal (SIGTERM, SIGINT) closes as its OK button does.
// SDL2 shows the box from a child process of its own and waits for it: the signal ends that child.
#pragma once

#include <csignal>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace standin
{
// Held for the time a box is shown: the signals that come meanwhile end the box, and go on, once
// it has closed, to what handled them before (SDL2's quit event), as if they came then.
class BoxEndsOnSignal
{
  public:
    BoxEndsOnSignal();
    ~BoxEndsOnSignal();
    BoxEndsOnSignal(const BoxEndsOnSignal&) = delete;
    BoxEndsOnSignal& operator=(const BoxEndsOnSignal&) = delete;

    // Whether this process has been told to end while a box was shown, in this box or before: a
    // process told to end shows no further box.
    static bool Told();

  private:
    void Watch();

    std::vector<pid_t> childrenBefore;
    struct sigaction previousTerm
    {
    };
    struct sigaction previousInt
    {
    };
    bool watching = false;
    std::thread watcher;
};
} // namespace standin
