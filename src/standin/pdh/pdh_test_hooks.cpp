// The PDH stand-in's test hooks. Part of the test-hook library that test binaries link, in place of
// the shipped program's hooks (pdh_hooks_off.cpp).
#include "pdh_hooks.h"
#include "pdh_test_hooks.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex lock;
bool sourceSet = false;
std::string source;
standin::PdhCall refused = standin::PdhCall::None;
size_t openQueries = 0;
} // namespace

namespace standin
{
namespace pdh
{
bool ProcessorTimeSource(char* path, size_t size)
{
    std::lock_guard<std::mutex> guard(lock);
    if (sourceSet)
    {
        std::snprintf(path, size, "%s", source.c_str());
    }
    return sourceSet;
}

bool OpenQueryRefused()
{
    std::lock_guard<std::mutex> guard(lock);
    return refused == PdhCall::OpenQuery;
}

bool AddCounterRefused()
{
    std::lock_guard<std::mutex> guard(lock);
    return refused == PdhCall::AddCounter;
}

void CountOpenQuery(int delta)
{
    std::lock_guard<std::mutex> guard(lock);
    openQueries += size_t(delta);
}
} // namespace pdh

void UseProcessorTimeSource(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock);
    source = path;
    sourceSet = true;
}

void UseRealProcessorTimeSource()
{
    std::lock_guard<std::mutex> guard(lock);
    sourceSet = false;
    source.clear();
}

void RefusePdhCall(PdhCall call)
{
    std::lock_guard<std::mutex> guard(lock);
    refused = call;
}

size_t OpenPdhQueries()
{
    std::lock_guard<std::mutex> guard(lock);
    return openQueries;
}
} // namespace standin
