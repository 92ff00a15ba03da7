#include <windows.h>
#include <pdh.h>

#include "pdh_test_hooks.h"
#include "stat_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace
{
const wchar_t* const processorTime = L"\\Processor(_Total)\\% processor time";

// The record has its 64-bit Windows layout.
static_assert(sizeof(PDH_FMT_COUNTERVALUE) == 16);
// A 4-byte status comes first, and the union after it has 8-byte members, so padding moves the
// value from offset 4 to 8.
static_assert(offsetof(PDH_FMT_COUNTERVALUE, longValue) == 8);

// PDH_STATUS is signed while the PDH error codes are unsigned with the top bit set; the cast lets
// the two be compared as equals.
DWORD Status(PDH_STATUS status)
{
    return DWORD(status);
}

// One query with the processor-time counter, closed at the end of the test.
struct OpenCounter
{
    // gtest's fatal assertions cannot be used in a constructor or destructor, so a failure here is
    // only recorded and the test body still runs.
    OpenCounter()
    {
        EXPECT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
        EXPECT_EQ(PdhAddCounterW(query, processorTime, 0, &counter), ERROR_SUCCESS);
    }
    ~OpenCounter() { EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS); }
    // A copy would close the same query a second time, and that close would be refused as an
    // invalid handle.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // Hands back the raw status, so that a test can expect a failure as well as a value. The type
    // pointer stays null because a request for the type is refused.
    PDH_STATUS Read(PDH_FMT_COUNTERVALUE& value) const
    {
        return PdhGetFormattedCounterValue(counter, PDH_FMT_LONG, nullptr, &value);
    }

    PDH_HQUERY query = nullptr;
    // Belongs to the query: closing the query closes it too, so the destructor does not remove it
    // separately.
    PDH_HCOUNTER counter = nullptr;
};

// Checks the returned status and the one inside the record. The record starts uninitialised, so
// the second check holds only if the failing call fills in CStatus itself.
void ExpectNoValidValue(const OpenCounter& open)
{
    PDH_FMT_COUNTERVALUE value;
    EXPECT_EQ(Status(open.Read(value)), PDH_INVALID_DATA);
    EXPECT_EQ(value.CStatus, PDH_CSTATUS_INVALID_DATA);
}

// The expected percent is 100 * busy / (busy + idle), taken over the growth from the earlier text
// to the later one and rounded to a whole number.
struct LoadCase
{
    const char* name;
    const char* earlier;
    const char* later;
    LONG percent;
};

// In the first case busy time grows from 200 to 350 and idle from 800 to 850, so 150 of 200 ticks
// give 75. Guest time is already inside user and nice: 50 of 100 gives 50, where adding the 40
// guest ticks again would give 64. One tick in 8 is 12.5, which rounds to 13. The huge counts grow
// by only 100 each, a difference that floating-point totals could lose. In the last case iowait
// falls by 10; subtracting that would give 100 of 90, more than everything.
const LoadCase loadCases[] = {
    {"BusyShareOfAllTime", "cpu  100 0 100 800 0 0 0 0 0 0\n", "cpu  200 0 150 850 0 0 0 0 0 0\n",
     75},
    {"NiceIrqSoftirqAndStealAreBusy", "cpu  0 0 0 0 0 0 0 0 0 0\n",
     "cpu  10 20 30 100 0 5 15 20 0 0\n", 50},
    {"IowaitIsIdle", "cpu  0 0 0 0 0 0 0 0 0 0\n", "cpu  10 0 0 60 30 0 0 0 0 0\n", 10},
    {"GuestTimeIsNotCountedTwice", "cpu  0 0 0 0 0 0 0 0 0 0\n", "cpu  40 10 0 50 0 0 0 0 30 10\n",
     50},
    {"AllBusy", "cpu  5 5 5 5 0 0 0 0 0 0\n", "cpu  905 5 105 5 0 0 0 0 0 0\n", 100},
    {"AllIdle", "cpu  5 5 5 5 0 0 0 0 0 0\n", "cpu  5 5 5 1005 0 0 0 0 0 0\n", 0},
    {"RoundsToTheNearest", "cpu  0 0 0 0\n", "cpu  2 0 0 1\n", 67},
    {"RoundsAHalfUp", "cpu  0 0 0 0\n", "cpu  1 0 0 7\n", 13},
    {"OldKernelsWithFourFields", "cpu  10 0 10 80\n", "cpu  20 0 20 160\n", 20},
    {"LaterFieldsAreIgnored", "cpu  0 0 0 0 0 0 0 0 0 0 999 999\n",
     "cpu  30 0 0 70 0 0 0 0 0 0 5 5\n", 30},
    {"OnlyTheAggregateLineCounts", "cpu  0 0 0 0\ncpu0 0 0 0 0\n",
     "cpu  25 0 0 75\ncpu0 99 0 0 1\nintr 12345 1 2\nctxt 99\n", 25},
    {"TabsBetweenFields", "cpu\t0\t0\t0\t0\n", "cpu\t3\t0\t1\t4\n", 50},
    {"NoNewlineAtTheEnd", "cpu  0 0 0 0", "cpu  1 0 0 3", 25},
    {"HugeCounts", "cpu  18446744073709551000 0 0 0\n", "cpu  18446744073709551100 0 0 100\n", 50},
    // The kernel lets single counts such as iowait step back; that step counts as nothing.
    {"ACountThatStepsBack", "cpu  100 0 0 100 50 0 0 0 0 0\n", "cpu  200 0 0 100 40 0 0 0 0 0\n",
     100},
};

class PdhLoad : public testing::TestWithParam<LoadCase>
{
  protected:
    StatFile source;
};

// Each text is in place before its collection, and the value is read only after the second one.
// The set-up steps are fatal because a percentage after a failed collection would mean nothing.
TEST_P(PdhLoad, FormatsTheBusyShareBetweenTheLastTwoCollections)
{
    const LoadCase& load = GetParam();
    OpenCounter open;
    source.Write(load.earlier);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    source.Write(load.later);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value;
    ASSERT_EQ(open.Read(value), ERROR_SUCCESS);
    EXPECT_EQ(value.CStatus, PDH_CSTATUS_VALID_DATA);
    EXPECT_EQ(value.longValue, load.percent);
}

// gtest accepts only letters, digits and underscores in these names and needs them unique, so the
// name of a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Fixtures, PdhLoad, testing::ValuesIn(loadCases),
                         [](const testing::TestParamInfo<LoadCase>& info)
                         { return std::string(info.param.name); });

// Text with the bytes of the literal, zeros included.
template <size_t N> std::string Bytes(const char (&text)[N])
{
    // N counts the terminating zero, which is dropped. Passing the length keeps inner zeros, where
    // construction from a bare pointer would stop at the first: "a\0b" has N = 4 and gives 3
    // bytes.
    return std::string(text, N - 1);
}

// With present false the source is removed and the text is not used. The text is a std::string
// because one case holds zero bytes and another is put together at run time.
struct BadSource
{
    const char* name;
    bool present;
    std::string text;
};

// Two cases sit right at the 64-bit limit: 18446744073709551616 is 2^64, one more than a field can
// hold, while in the next case both fields fit but their sum does not. Several others contain a
// well-formed line in the wrong place or with a wrong ending, so finding four numbers somewhere is
// not enough. The binary literal is split after \x7f because the E that follows would be read as
// another hex digit.
const BadSource badSources[] = {
    {"Missing", false, ""},
    {"Empty", true, ""},
    {"OnlyANewline", true, "\n"},
    {"NoAggregateLine", true, "intr 1 2 3\nctxt 4\n"},
    {"PerProcessorLineFirst", true, "cpu0 1 2 3 4\ncpu  1 2 3 4\n"},
    {"NoSpaceAfterTheName", true, "cpu1 2 3 4 5\n"},
    {"FewerThanFourFields", true, "cpu  1 2 3\n"},
    {"NoFields", true, "cpu  \n"},
    {"ALetterInAField", true, "cpu  1 2 x 4\n"},
    {"ADigitRunIntoALetter", true, "cpu  1 2 3x 4\n"},
    {"ANegativeField", true, "cpu  1 -2 3 4\n"},
    {"AFieldTooLargeFor64Bits", true, "cpu  18446744073709551616 0 0 0\n"},
    {"BusySumTooLargeFor64Bits", true, "cpu  18446744073709551615 1 0 0\n"},
    {"CarriageReturn", true, "cpu  1 2 3 4\r\n"},
    {"ALineLongerThanAnyAggregate", true, "cpu  1 2 3 4" + std::string(600, ' ') + "\n"},
    {"BinaryGarbage", true,
     Bytes("\x7f"
           "ELF\x02\x01\x01\0\0\0\0cpu  1 2 3 4\n")},
};

class PdhBadSource : public testing::TestWithParam<BadSource>
{
  protected:
    // Puts the source into the state of the current case; a missing file and an empty one are
    // separate cases.
    void WriteBad()
    {
        const BadSource& bad = GetParam();
        if (!bad.present)
        {
            source.Remove();
        }
        else
        {
            source.Write(bad.text);
        }
    }

    StatFile source;
};

// A bad reading must also discard the good one before it. After good2 a value would otherwise be
// possible from good1, 10 of 100 ticks, yet none is expected. After good3 the base must be good2:
// 30 busy and 10 idle ticks give 75, whereas counting from good1 would give 40 of 140, or 29.
TEST_P(PdhBadSource, GivesNoValidValueOnEitherSideAndRecovers)
{
    const char* const good1 = "cpu  10 0 0 90\n";
    const char* const good2 = "cpu  20 0 0 180\n";
    const char* const good3 = "cpu  50 0 0 190\n";
    OpenCounter open;

    source.Write(good1);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    WriteBad();
    // The collection itself reports the failure, and reading the counter afterwards must not bring
    // back an older value.
    EXPECT_EQ(Status(PdhCollectQueryData(open.query)), PDH_NO_DATA);
    ExpectNoValidValue(open);

    source.Write(good2);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    ExpectNoValidValue(open);

    source.Write(good3);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value;
    ASSERT_EQ(open.Read(value), ERROR_SUCCESS);
    EXPECT_EQ(value.longValue, 75);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PdhBadSource, testing::ValuesIn(badSources),
                         [](const testing::TestParamInfo<BadSource>& info)
                         { return std::string(info.param.name); });

// Three states without a value: no collection, one collection, and two of the same text. In the
// last, busy and idle both grow by 0, so there is no total to take a share of.
TEST(Pdh, NoValidValueBeforeTwoCollectionsOrWhenNothingChanged)
{
    StatFile source;
    source.Write("cpu  10 0 0 90\n");
    OpenCounter open;
    ExpectNoValidValue(open);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    ExpectNoValidValue(open);
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    ExpectNoValidValue(open);
}

// The collections are interleaved so that shared state would show. The first query spans 10 busy
// and 30 idle ticks, giving 25; the second starts at that point and spans 20 and 20, giving 50.
// The first is read after the second's last collection and must still say 25.
TEST(Pdh, EachQueryKeepsItsOwnCollections)
{
    StatFile source;
    OpenCounter first;
    OpenCounter second;
    source.Write("cpu  0 0 0 0\n");
    ASSERT_EQ(PdhCollectQueryData(first.query), ERROR_SUCCESS);
    source.Write("cpu  10 0 0 30\n");
    ASSERT_EQ(PdhCollectQueryData(first.query), ERROR_SUCCESS);
    ASSERT_EQ(PdhCollectQueryData(second.query), ERROR_SUCCESS);
    ExpectNoValidValue(second);
    source.Write("cpu  30 0 0 50\n");
    ASSERT_EQ(PdhCollectQueryData(second.query), ERROR_SUCCESS);

    PDH_FMT_COUNTERVALUE value;
    ASSERT_EQ(first.Read(value), ERROR_SUCCESS);
    EXPECT_EQ(value.longValue, 25);
    ASSERT_EQ(second.Read(value), ERROR_SUCCESS);
    EXPECT_EQ(value.longValue, 50);
}

TEST(Pdh, CounterPathsAreMatchedWithoutRegardToCase)
{
    const wchar_t* const accepted[] = {
        L"\\Processor(_Total)\\% processor time",
        L"\\Processor(_Total)\\% Processor Time",
        L"\\PROCESSOR(_TOTAL)\\% PROCESSOR TIME",
        L"\\processor(_total)\\% processor time",
    };
    // Near misses: a missing leading backslash, one letter too few or too many, a trailing space,
    // another instance, a wildcard and a machine name. The match must cover the whole path, not a
    // prefix or a part.
    const wchar_t* const refused[] = {
        L"",
        L"\\Processor(_Total)",
        L"Processor(_Total)\\% Processor Time",
        L"\\Processor(0)\\% Processor Time",
        L"\\Processor(_Total)\\% Idle Time",
        L"\\Processor(_Total)\\% Processor Tim",
        L"\\Processor(_Total)\\% Processor Times",
        L"\\Processor(_Total)\\% Processor Time ",
        L"\\\\localhost\\Processor(_Total)\\% Processor Time",
        L"\\Processor(*)\\% Processor Time",
        L"\\Memory\\Available Bytes",
    };
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    for (const wchar_t* path : accepted)
    {
        PDH_HCOUNTER counter = nullptr;
        EXPECT_EQ(PdhAddCounterW(query, path, 0, &counter), ERROR_SUCCESS) << path;
        EXPECT_NE(counter, nullptr);
    }
    for (const wchar_t* path : refused)
    {
        PDH_HCOUNTER counter = nullptr;
        EXPECT_EQ(Status(PdhAddCounterW(query, path, 0, &counter)), PDH_CSTATUS_NO_COUNTER) << path;
        // A refused path leaves the caller's handle null.
        EXPECT_EQ(counter, nullptr);
    }
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
}

TEST(Pdh, ClosedAndMadeUpHandlesAreRefused)
{
    // The count is compared with its value at the start, not with zero, so queries open elsewhere
    // do not disturb the test.
    const size_t before = standin::OpenPdhQueries();
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER counter = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    ASSERT_EQ(PdhAddCounterW(query, processorTime, 0, &counter), ERROR_SUCCESS);
    ASSERT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
    EXPECT_EQ(standin::OpenPdhQueries(), before);

    // Gives a real, non-null address that no open call returned, so a check for null alone would
    // not refuse it.
    int local = 0;
    for (const PDH_HQUERY stale : {query, PDH_HQUERY(nullptr), PDH_HQUERY(&local)})
    {
        PDH_HCOUNTER added = nullptr;
        PDH_FMT_COUNTERVALUE value;
        EXPECT_EQ(Status(PdhAddCounterW(stale, processorTime, 0, &added)), PDH_INVALID_HANDLE);
        EXPECT_EQ(Status(PdhCollectQueryData(stale)), PDH_INVALID_HANDLE);
        EXPECT_EQ(Status(PdhCloseQuery(stale)), PDH_INVALID_HANDLE);
        // A query handle is passed where a counter handle belongs; that must be refused as well.
        EXPECT_EQ(Status(PdhGetFormattedCounterValue(stale, PDH_FMT_LONG, nullptr, &value)),
                  PDH_INVALID_HANDLE);
    }
    PDH_FMT_COUNTERVALUE value;
    EXPECT_EQ(Status(PdhGetFormattedCounterValue(counter, PDH_FMT_LONG, nullptr, &value)),
              PDH_INVALID_HANDLE)
        << "closing a query closes its counters";
}

// Two good collections come before the refused reads, so those failures can only come from their
// arguments. The final read gives 1 busy tick of 2, or 50, which shows that the refusals left the
// collected data alone.
TEST(Pdh, UnsupportedRequestsFailInsteadOfPretending)
{
    PDH_HQUERY query = nullptr;
    // Naming a log file as the data source is refused, and the handle stays null.
    EXPECT_EQ(Status(PdhOpenQueryW(L"perf.blg", 0, &query)), PDH_INVALID_ARGUMENT);
    EXPECT_EQ(query, nullptr);
    EXPECT_EQ(Status(PdhOpenQueryW(nullptr, 0, nullptr)), PDH_INVALID_ARGUMENT);

    StatFile source;
    OpenCounter open;
    source.Write("cpu  0 0 0 0\n");
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    source.Write("cpu  1 0 0 1\n");
    ASSERT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value;
    const DWORD doubleFormat = 0x00000200;
    DWORD type = 0;
    EXPECT_EQ(Status(PdhGetFormattedCounterValue(open.counter, doubleFormat, nullptr, &value)),
              PDH_INVALID_ARGUMENT);
    EXPECT_EQ(Status(PdhGetFormattedCounterValue(open.counter, PDH_FMT_LONG, &type, &value)),
              PDH_INVALID_ARGUMENT);
    EXPECT_EQ(Status(PdhGetFormattedCounterValue(open.counter, PDH_FMT_LONG, nullptr, nullptr)),
              PDH_INVALID_ARGUMENT);
    PDH_HCOUNTER counter = nullptr;
    EXPECT_EQ(Status(PdhAddCounterW(open.query, nullptr, 0, &counter)), PDH_INVALID_ARGUMENT);
    EXPECT_EQ(Status(PdhAddCounterW(open.query, processorTime, 0, nullptr)), PDH_INVALID_ARGUMENT);
    EXPECT_EQ(open.Read(value), ERROR_SUCCESS) << "the counter still works";
    EXPECT_EQ(value.longValue, 50);
}

// Collecting has nothing to gather here and says so, but the query remains open and must still
// close normally.
TEST(Pdh, AQueryWithoutCountersHasNoData)
{
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    EXPECT_EQ(Status(PdhCollectQueryData(query)), PDH_NO_DATA);
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
}

// The real /proc/stat, whose reading covers the whole machine: other programs may keep every
// processor busy. So each reading is compared with an independent one of the same interval, read
// from /proc/stat by the test around the two collections.
struct ProcessorTimes
{
    uint64_t busy = 0;
    uint64_t idle = 0;
};

ProcessorTimes ReadProcStat()
{
    std::ifstream stat("/proc/stat");
    std::string label;
    stat >> label;
    EXPECT_EQ(label, "cpu");
    // user nice system idle iowait irq softirq steal; guest time is already in user and nice.
    uint64_t fields[8] = {};
    // Fields that an older kernel does not print fail to parse and stay zero, so they add nothing
    // to the sums.
    for (uint64_t& field : fields)
    {
        stat >> field;
    }
    return {fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7],
            fields[3] + fields[4]};
}

struct LoadReading
{
    LONG reading;       // the counter's
    double independent; // the test's own, over the same interval
};

class ProcStatLoad : public testing::Test
{
  protected:
    // Takes the counter's reading and the test's own over almost the same 1.5 seconds, with one
    // spinning thread per online processor when busy is true and none otherwise.
    static LoadReading Measure(bool busy)
    {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        std::atomic<bool> stop{false};
        std::vector<std::thread> spinners;
        for (long i = 0; busy && i < processors; ++i)
        {
            spinners.emplace_back(
                [&stop]
                {
                    volatile uint64_t spins = 0;
                    // Relaxed order is enough, since the flag carries no other data between the
                    // threads.
                    while (!stop.load(std::memory_order_relaxed))
                    {
                        spins = spins + 1;
                    }
                });
        }
        // Gives the spinning threads time to get going, so that their start does not fall inside
        // the measured interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        OpenCounter open;
        // The test's own readings lie just outside the two collections, so both intervals differ
        // only by the time of those calls.
        const ProcessorTimes before = ReadProcStat();
        EXPECT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
        // At the usual 100 ticks a second this is about 150 ticks per processor, so a single tick
        // weighs less than one percent.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(PdhCollectQueryData(open.query), ERROR_SUCCESS);
        const ProcessorTimes after = ReadProcStat();
        // Must come before the joins, which would otherwise wait forever. The checks above are
        // non-fatal, so this point is reached even when one fails.
        stop = true;
        for (std::thread& spinner : spinners)
        {
            spinner.join();
        }
        PDH_FMT_COUNTERVALUE value;
        EXPECT_EQ(open.Read(value), ERROR_SUCCESS);
        const double busyTicks = double(after.busy - before.busy);
        const double idleTicks = double(after.idle - before.idle);
        return {value.longValue, 100.0 * busyTicks / (busyTicks + idleTicks)};
    }
};

TEST_F(ProcStatLoad, FollowsTheMachinesLoadIdleOrWithEveryCoreBusy)
{
    // A few ticks of the kernel's count differ at the edges of the interval.
    constexpr double margin = 5.0;
    const LoadReading idle = Measure(false);
    const LoadReading busy = Measure(true);
    RecordProperty("idle", std::to_string(idle.reading));
    RecordProperty("busy", std::to_string(busy.reading));
    // Each reading is held against its own interval and not against 0 or 100, because other
    // programs may be running.
    EXPECT_NEAR(idle.reading, idle.independent, margin);
    EXPECT_NEAR(busy.reading, busy.independent, margin);
    EXPECT_GE(idle.reading, 0);
    EXPECT_LE(busy.reading, 100);

    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // When the process may use only some processors, its threads cannot fill the machine: with 2
    // of 8 they reach about 25 percent. The check for 90 applies only when all are allowed.
    if (CPU_COUNT(&allowed) == sysconf(_SC_NPROCESSORS_ONLN))
    {
        EXPECT_GE(busy.reading, 90) << "a thread on every processor keeps the machine busy";
    }
}
} // namespace
