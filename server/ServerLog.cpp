#include "ServerLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace
{
// "HH:MM:SS.mmm"
void FormatTimeOfDay(char* text, size_t size)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::snprintf(text, size, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
}
} // namespace

void LogClientEvent(const char* event, int16_t number, const Endpoint& endpoint, const char* note)
{
    char time[32];
    FormatTimeOfDay(time, sizeof(time));
    // One write per line, so that lines of a busy server never interleave.
    std::fprintf(stderr, "%s %s client %d %s%s%s\n", time, event, int(number),
                 FormatEndpoint(endpoint).c_str(), note[0] != '\0' ? " " : "", note);
}

void LogServerLine(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "ombrix-server: %s\n", line);
}
