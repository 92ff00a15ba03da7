#pragma once

#include "Endpoint.h"

#include <cstdint>

// How much a log line matters, as journald ranks it.
enum class LogPriority
{
    Error = 3,
    Warning = 4,
    Info = 6,
    Debug = 7,
};

// The server's log on standard error: one line per event. When standard error is the journal,
// each line leads with its priority, "<6>", which journald reads and strips.
void LogClientEvent(LogPriority priority, const char* event, int16_t number,
                    const Endpoint& endpoint, const char* note);
void LogServerLine(LogPriority priority, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
