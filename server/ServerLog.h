#pragma once

#include "Endpoint.h"

#include <cstdint>

// The server's log on standard error: one line per event, led by the local time of day.
void LogClientEvent(const char* event, int16_t number, const Endpoint& endpoint, const char* note);
void LogServerLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
