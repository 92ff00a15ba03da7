// Test hooks for the stand-in's PDH: where the processor times are read from, refused calls, and
// how many queries are open.
#pragma once

#include <cstddef>
#include <string>

namespace standin
{
// Collections read the given file, in the format of /proc/stat, until handed back.
void UseProcessorTimeSource(const std::string& path);
void UseRealProcessorTimeSource();

enum class PdhCall
{
    None,
    OpenQuery,  // PdhOpenQueryW fails with PDH_MEMORY_ALLOCATION_FAILURE
    AddCounter, // PdhAddCounterW fails with PDH_CSTATUS_NO_COUNTER
};
// Makes the named call fail every time until None is passed.
void RefusePdhCall(PdhCall call);

size_t OpenPdhQueries();
} // namespace standin
