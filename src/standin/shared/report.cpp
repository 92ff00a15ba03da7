/*
 * Writes one newline-ended line to stderr per call, keeping no state.
 */
#include "report.h"

#include <cstdio>

namespace standin
{
void Report(const char* family, const char* call, const char* reason)
{
    std::fprintf(stderr, "stand-in %s: %s: %s\n", family, call, reason);
}
} // namespace standin
