#include "ProcessFigures.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
double Seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds since the epoch at which the system booted: the wall clock less the time since boot.
// Not /proc/stat's "btime", which a service's ProcSubset=pid hides.
double BootTimeSeconds()
{
    return Seconds(CLOCK_REALTIME) - Seconds(CLOCK_BOOTTIME);
}

// The start time in clock ticks since boot, the 22nd field of /proc/self/stat, and the virtual
// and resident sizes, the 23rd and 24th. The second field, the command, may hold spaces and
// parentheses: the fields after it follow its last ')'.
void ReadSelfStat(ProcessFigures& figures)
{
    FILE* stat = std::fopen("/proc/self/stat", "re");
    if (stat == nullptr)
    {
        return;
    }
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof(text) - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    const char* fields = std::strrchr(text, ')');
    unsigned long long startTicks = 0;
    unsigned long long virtualBytes = 0;
    long long residentPages = 0;
    // Fields 3 to 21 are skipped; 22 to 24 are read.
    if (fields == nullptr ||
        std::sscanf(fields + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d "
                    "%llu %llu %lld",
                    &startTicks, &virtualBytes, &residentPages) != 3)
    {
        return;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // Taken once, so that a scrape does not see it move with the clocks' readings.
    static const double startTimeSeconds = BootTimeSeconds() + double(startTicks) / double(ticks);
    figures.startTimeSeconds = startTimeSeconds;
    figures.virtualBytes = virtualBytes;
    figures.residentBytes = uint64_t(residentPages > 0 ? residentPages : 0) * uint64_t(pageBytes);
}

uint64_t CountOpenDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
    {
        return 0;
    }
    uint64_t count = 0;
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] != '.')
        {
            ++count;
        }
    }
    closedir(folder);
    // Less the one that reads the folder.
    return count > 0 ? count - 1 : 0;
}
} // namespace

ProcessFigures ReadProcessFigures()
{
    ProcessFigures figures;
    ReadSelfStat(figures);
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
    {
        figures.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    figures.openDescriptors = CountOpenDescriptors();
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    {
        figures.maxDescriptors = descriptors.rlim_cur;
    }
    return figures;
}
