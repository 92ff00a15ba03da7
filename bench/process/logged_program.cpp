/*
 * Starts a program with the frame log loaded, reads its records from a pipe and turns them into
 * times and counts per frame. Launch comes first and sets the pipe, the process and the start time
 * that the other methods use. FirstFrameMs keeps the first record, and Frames measures onward from
 * it, both drawing records through NextRecord. Records are consumed as they are read, so a second
 * call of Frames continues from what is left in the pipe.
 */
#include "logged_program.h"

#include "spread.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// The number goes both into the environment variable and into the dup2 below, which must agree.
constexpr int logDescriptor = 3;

int64_t NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

LoggedProgram::~LoggedProgram()
{
    Stop();
}

bool LoggedProgram::Launch(const std::string& path, const std::string& workingDirectory)
{
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both original ends out of the program; the dup2 copy lacks that flag and
    // is the one it inherits.
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        return false;
    }
    std::vector<std::string> variables = {std::string("LD_AUDIT=") + OMBRIX_FRAME_LOG_PATH,
                                          "OMBRIX_FRAME_LOG_FD=" + std::to_string(logDescriptor)};
    std::vector<char*> environment;
    for (std::string& variable : variables)
    {
        environment.push_back(variable.data());
    }
    for (char** inherited = environ; *inherited != nullptr; ++inherited)
    {
        const std::string entry = *inherited;
        // Inherited settings of these two variables are dropped so that the ones added above are
        // the only ones.
        if (entry.rfind("LD_AUDIT=", 0) != 0 && entry.rfind("OMBRIX_FRAME_LOG_FD=", 0) != 0)
        {
            environment.push_back(*inherited);
        }
    }
    environment.push_back(nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], logDescriptor);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // Read from the same clock as FrameRecord::wallNs, so the two can be subtracted.
    launched = NowNanoseconds();
    const bool spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's writing end closed, the end of the program wakes poll and read returns 0,
    // so NextRecord fails at once instead of waiting out its patience.
    close(ends[1]);
    log = ends[0];
    first = FrameRecord{-1, 0, 0};
    if (!spawned)
    {
        pid = -1;
    }
    return spawned;
}

bool LoggedProgram::NextRecord(FrameRecord& record, int patienceMs)
{
    pollfd wait{log, POLLIN, 0};
    if (log < 0 || poll(&wait, 1, patienceMs) != 1)
    {
        return false;
    }
    return read(log, &record, sizeof(record)) == ssize_t(sizeof(record));
}

double LoggedProgram::FirstFrameMs(int patienceMs)
{
    if (first.wallNs < 0 && !NextRecord(first, patienceMs))
    {
        first.wallNs = -1;
        return -1.0;
    }
    return double(first.wallNs - launched) / 1e6;
}

bool LoggedProgram::Frames(int skipMs, int spanMs, FrameFigures& figures)
{
    constexpr int patienceMs = 2000;
    if (FirstFrameMs(20000) < 0.0)
    {
        return false;
    }
    // With the first frame at 5 s, a skip of 1000 and a span of 2000, from is 6 s and to is 8 s.
    // Measuring runs between the first records at or after each.
    const int64_t from = first.wallNs + int64_t(skipMs) * 1000000;
    const int64_t to = from + int64_t(spanMs) * 1000000;
    FrameRecord record = first;
    while (record.wallNs < from)
    {
        if (!NextRecord(record, patienceMs))
        {
            return false;
        }
    }
    const FrameRecord start = record;
    std::vector<double> calls;
    while (record.wallNs < to)
    {
        const FrameRecord previous = record;
        if (!NextRecord(record, patienceMs))
        {
            return false;
        }
        calls.push_back(double(record.glCalls - previous.glCalls));
    }
    const double frames = double(calls.size());
    figures.wallMs = double(record.wallNs - start.wallNs) / 1e6 / frames;
    figures.cpuMs = double(record.threadNs - start.threadNs) / 1e6 / frames;
    // The median keeps a few unusually busy frames from shifting the count.
    figures.glCalls = SpreadOf(calls).median;
    return true;
}

void LoggedProgram::Stop()
{
    // The log stays open until the program has ended, so that no write of it meets a closed pipe.
    if (pid > 0)
    {
        kill(pid, SIGTERM);
        // 100 waits of 50 ms allow about 5 s; waitpid also reaps the process.
        for (int waited = 0; waited < 100 && pid > 0; ++waited)
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
            }
            else
            {
                usleep(50000);
            }
        }
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    if (log >= 0)
    {
        close(log);
        log = -1;
    }
}
