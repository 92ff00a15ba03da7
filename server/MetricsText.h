#pragma once

#include "ProcessFigures.h"
#include "ServerFigures.h"

#include <string>

// The figures in Prometheus's text format, version 0.0.4.
std::string FormatMetrics(const ServerFigures& server, const ProcessFigures& process);
