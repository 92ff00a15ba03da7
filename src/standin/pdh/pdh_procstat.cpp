// PDH's total processor time on the kernel's /proc/stat: the busy share of all processors between
// the last two collections of a query.
#include <pdh.h>

#include "out_of_memory.h"
#include "pdh_hooks.h"
#include "report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
const char* const family = "pdh";
const char* const realSource = "/proc/stat";

// Jiffies of all processors together at one collection.
struct Sample
{
    // Without it busy and idle mean nothing; a failed read leaves them at 0.
    bool valid;
    uint64_t busy;
    uint64_t idle;
};

struct Query;

// Keeps no path, because PdhAddCounterW accepts a single one. All counters of a query therefore
// give the same value, taken from the query's samples.
struct Counter
{
    Query* query;
};

// Owns its counters: closing the query frees them, and their handles are no longer found.
struct Query
{
    // make_unique<Query>() zeroes both samples, so neither is valid before the first collection.
    Sample previous;
    Sample latest;
    std::vector<std::unique_ptr<Counter>> counters;
};

// Handles are the addresses of these records; a handle is only used after it is found here, so a
// stale or made-up handle is refused instead of followed.
std::mutex lock;
// Held through unique_ptr so that a record keeps its address, and with it its handle, while the
// vector grows or shrinks.
std::vector<std::unique_ptr<Query>> queries;

// The caller must hold the lock, and keep it for as long as it uses the result.
Query* FindQuery(PDH_HQUERY handle)
{
    for (const std::unique_ptr<Query>& query : queries)
    {
        if (static_cast<void*>(query.get()) == handle)
        {
            return query.get();
        }
    }
    return nullptr;
}

Counter* FindCounter(PDH_HCOUNTER handle)
{
    for (const std::unique_ptr<Query>& query : queries)
    {
        for (const std::unique_ptr<Counter>& counter : query->counters)
        {
            if (static_cast<void*>(counter.get()) == handle)
            {
                return counter.get();
            }
        }
    }
    return nullptr;
}

// False when the sum does not fit 64 bits. The sum then holds a wrapped value and must be dropped.
bool Add(uint64_t& sum, uint64_t value)
{
    return !__builtin_add_overflow(sum, value, &sum);
}

// The aggregate line: "cpu" user nice system idle [iowait irq softirq steal [guest guest_nice]].
// Guest time is already part of user and nice; iowait is time the processors were idle.
bool ParseCpuLine(const char* text, Sample& sample)
{
    // The fourth character is read only after three have matched, so the read stays inside the
    // string. Asking for a blank there keeps out the lines of single processors, such as "cpu0".
    if (std::strncmp(text, "cpu", 3) != 0 || (text[3] != ' ' && text[3] != '\t'))
    {
        return false;
    }
    const char* p = text + 3;
    uint64_t fields[8] = {};
    int count = 0;
    for (;;)
    {
        while (*p == ' ' || *p == '\t')
        {
            ++p;
        }
        if (*p == '\n' || *p == '\0')
        {
            break;
        }
        if (*p < '0' || *p > '9')
        {
            return false;
        }
        uint64_t value = 0;
        while (*p >= '0' && *p <= '9')
        {
            const uint64_t digit = uint64_t(*p - '0');
            // Tests before multiplying whether value * 10 + digit would pass UINT64_MAX, which
            // ends in ...1615. With value 1844674407370955161 a digit 5 still fits, while 6 lowers
            // the limit to ...160 and is refused.
            if (value > (UINT64_MAX - digit) / 10)
            {
                return false;
            }
            value = value * 10 + digit;
            ++p;
        }
        // Fields after the eighth must still be numbers, but their values are not kept.
        if (count < 8)
        {
            fields[count] = value;
        }
        ++count;
    }
    if (count < 4)
    {
        return false;
    }
    // Columns that the line lacks stay 0. "cpu 100 0 50 800 50" gives busy 100 + 0 + 50 = 150 and
    // idle 800 + 50 = 850.
    uint64_t busy = 0;
    uint64_t idle = 0;
    const bool summed = Add(busy, fields[0]) && Add(busy, fields[1]) && Add(busy, fields[2]) &&
                        Add(busy, fields[5]) && Add(busy, fields[6]) && Add(busy, fields[7]) &&
                        Add(idle, fields[3]) && Add(idle, fields[4]);
    if (!summed)
    {
        return false;
    }
    sample = {true, busy, idle};
    return true;
}

Sample ReadSource(const char* path)
{
    Sample sample{false, 0, 0};
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
    {
        return sample;
    }
    // The aggregate line is the first one and far shorter than this; a longer one is not it.
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    // Without a newline the line is complete only at the end of the file. Otherwise the buffer cut
    // it, and its last number could be too short.
    const bool whole = read && (std::strchr(line, '\n') != nullptr || std::feof(file));
    std::fclose(file);
    if (whole)
    {
        // The result can be ignored: on failure the sample is not written and stays invalid.
        ParseCpuLine(line, sample);
    }
    return sample;
}

// The kernel documents that single counts (iowait) can step back; a step back counts as none.
uint64_t Forward(uint64_t earlier, uint64_t later)
{
    return later > earlier ? later - earlier : 0;
}

bool BusyPercent(const Query& query, LONG& percent)
{
    // Takes two good collections in a row. After a failed one, the next good one has an invalid
    // predecessor and still gives no value.
    if (!query.previous.valid || !query.latest.valid)
    {
        return false;
    }
    const uint64_t busy = Forward(query.previous.busy, query.latest.busy);
    const uint64_t idle = Forward(query.previous.idle, query.latest.idle);
    // No count moved between the collections, and the division below would be 0 by 0.
    if (busy == 0 && idle == 0)
    {
        return false;
    }
    // Busy from 100 to 130 and idle from 900 to 970 give 30 of 100, so 30. The sum is made in
    // double, where it cannot wrap as 64-bit integers could.
    percent = LONG(std::lround(100.0 * double(busy) / (double(busy) + double(idle))));
    return true;
}

bool IsProcessorTimePath(LPCWSTR path)
{
    static const char expected[] = "\\processor(_total)\\% processor time";
    size_t i = 0;
    for (; expected[i] != '\0'; ++i)
    {
        WCHAR c = path[i];
        if (c >= L'A' && c <= L'Z')
        {
            c = WCHAR(c - L'A' + L'a');
        }
        // This also ends the loop on a shorter path: its terminator differs from the expected
        // character, so nothing behind it is read.
        if (c != WCHAR(expected[i]))
        {
            return false;
        }
    }
    return path[i] == L'\0';
}
} // namespace

PDH_STATUS WINAPI PdhOpenQueryW(LPCWSTR dataSource, DWORD_PTR /*userData*/, PDH_HQUERY* query)
{
    if (query == nullptr)
    {
        return PDH_INVALID_ARGUMENT;
    }
    if (dataSource != nullptr)
    {
        standin::Report(family, "PdhOpenQueryW", "only live data (no data source) is supported");
        return PDH_INVALID_ARGUMENT;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (standin::pdh::OpenQueryRefused())
    {
        return PDH_MEMORY_ALLOCATION_FAILURE;
    }
    return standin::FailOnBadAlloc(PDH_STATUS(PDH_MEMORY_ALLOCATION_FAILURE),
                                   [query]
                                   {
                                       // The step that can throw comes first, so a failed
                                       // allocation leaves the caller's handle and the count of
                                       // open queries untouched.
                                       queries.push_back(std::make_unique<Query>());
                                       *query = queries.back().get();
                                       standin::pdh::CountOpenQuery(1);
                                       return PDH_STATUS(ERROR_SUCCESS);
                                   });
}

PDH_STATUS WINAPI PdhAddCounterW(PDH_HQUERY query, LPCWSTR fullCounterPath, DWORD_PTR /*userData*/,
                                 PDH_HCOUNTER* counter)
{
    std::lock_guard<std::mutex> guard(lock);
    Query* found = FindQuery(query);
    if (found == nullptr)
    {
        return PDH_INVALID_HANDLE;
    }
    if (fullCounterPath == nullptr || counter == nullptr)
    {
        return PDH_INVALID_ARGUMENT;
    }
    if (standin::pdh::AddCounterRefused())
    {
        return PDH_CSTATUS_NO_COUNTER;
    }
    if (!IsProcessorTimePath(fullCounterPath))
    {
        standin::Report(family, "PdhAddCounterW",
                        "only \\Processor(_Total)\\% Processor Time is available");
        return PDH_CSTATUS_NO_COUNTER;
    }
    return standin::FailOnBadAlloc(PDH_STATUS(PDH_MEMORY_ALLOCATION_FAILURE),
                                   [found, counter]
                                   {
                                       found->counters.push_back(
                                           std::make_unique<Counter>(Counter{found}));
                                       *counter = found->counters.back().get();
                                       return PDH_STATUS(ERROR_SUCCESS);
                                   });
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query)
{
    std::lock_guard<std::mutex> guard(lock);
    Query* found = FindQuery(query);
    if (found == nullptr)
    {
        return PDH_INVALID_HANDLE;
    }
    // Returns before the samples move, so a query without counters keeps the state it had.
    if (found->counters.empty())
    {
        return PDH_NO_DATA;
    }
    char path[4096];
    const char* source = standin::pdh::ProcessorTimeSource(path, sizeof path) ? path : realSource;
    // Moved before the read, and not undone if it fails: the failed sample becomes the latest and
    // then the previous one.
    found->previous = found->latest;
    found->latest = ReadSource(source);
    if (!found->latest.valid)
    {
        // Room for the longest path: 37 characters of text, up to 4095 of path and the terminator
        // make 4133.
        char reason[4200];
        std::snprintf(reason, sizeof reason, "cannot read the processor times from %s", source);
        standin::Report(family, "PdhCollectQueryData", reason);
        return PDH_NO_DATA;
    }
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, LPDWORD type,
                                              PPDH_FMT_COUNTERVALUE value)
{
    std::lock_guard<std::mutex> guard(lock);
    Counter* found = FindCounter(counter);
    if (found == nullptr)
    {
        return PDH_INVALID_HANDLE;
    }
    if (value == nullptr)
    {
        return PDH_INVALID_ARGUMENT;
    }
    if (format != PDH_FMT_LONG)
    {
        standin::Report(family, "PdhGetFormattedCounterValue", "only PDH_FMT_LONG is supported");
        return PDH_INVALID_ARGUMENT;
    }
    if (type != nullptr)
    {
        standin::Report(family, "PdhGetFormattedCounterValue", "counter types are not reported");
        return PDH_INVALID_ARGUMENT;
    }
    LONG percent = 0;
    // Clears the whole eight-byte member of the union, so a failure leaves 0 and no old bytes
    // remain beside the smaller longValue. Refused arguments return earlier and leave value
    // untouched.
    value->largeValue = 0;
    if (!BusyPercent(*found->query, percent))
    {
        value->CStatus = PDH_CSTATUS_INVALID_DATA;
        return PDH_INVALID_DATA;
    }
    value->CStatus = PDH_CSTATUS_VALID_DATA;
    value->longValue = percent;
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = queries.begin(); it != queries.end(); ++it)
    {
        if (static_cast<void*>(it->get()) == query)
        {
            // Frees the query with its counters. The iterator is invalid afterwards, so the
            // function returns without going on with the loop.
            queries.erase(it);
            standin::pdh::CountOpenQuery(-1);
            return ERROR_SUCCESS;
        }
    }
    return PDH_INVALID_HANDLE;
}
