/*
 * Writes the server's log lines to standard error. LogClientEvent leads with the time of day and
 * LogServerLine with the program's name, and both ask PrefixFor for the journal's priority mark,
 * which is empty when standard error goes elsewhere.
 */
#include "ServerLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace
{
// "HH:MM:SS.mmm"
void FormatTimeOfDay(char* text, size_t size)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Whole division cuts to milliseconds: 987654321 ns gives 987.
    std::snprintf(text, size, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
}

// systemd names the stream it connects to the journal in JOURNAL_STREAM, "device:inode"; standard
// error is that stream unless it was redirected since.
bool StandardErrorIsTheJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat error
    {
    };
    // Device and inode must both match, as an inode number is unique only within its device.
    return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
           fstat(2, &error) == 0 && error.st_dev == device && error.st_ino == inode;
}

const char* PrefixFor(LogPriority priority)
{
    // Found out once, at the first line logged, and kept: redirecting standard error later does
    // not change the prefixes.
    static const bool journal = StandardErrorIsTheJournal();
    if (!journal)
    {
        return "";
    }
    switch (priority)
    {
    case LogPriority::Error:
        return "<3>";
    case LogPriority::Warning:
        return "<4>";
    case LogPriority::Info:
        return "<6>";
    case LogPriority::Debug:
        break;
    }
    return "<7>";
}
} // namespace

void LogClientEvent(LogPriority priority, const char* event, int16_t number,
                    const Endpoint& endpoint, const char* note)
{
    char time[32];
    FormatTimeOfDay(time, sizeof(time));
    // One write per line, so that lines of a busy server never interleave.
    std::fprintf(stderr, "%s%s %s client %d %s%s%s\n", PrefixFor(priority), time, event,
                 int(number), FormatEndpoint(endpoint).c_str(), note[0] != '\0' ? " " : "", note);
}

void LogServerLine(LogPriority priority, const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // A message longer than 511 characters is cut there, and the newline is added afterwards, so
    // even a cut line ends properly.
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%sombrix-server: %s\n", PrefixFor(priority), line);
}
