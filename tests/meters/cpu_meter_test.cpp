#include "CpuMeter.h"

#include "clock_test_hooks.h"
#include "pdh_test_hooks.h"
#include "stat_file.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Cumulative counts (user nice system idle iowait irq softirq steal guest guest_nice); the busy
// share between two of them is given beside each.
const char* const statA = "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 1 1 1 0 0 0 0 0 0\n";
const char* const statB = "cpu  200 0 150 850 0 0 0 0 0 0\n"; // A to B: 75 %
const char* const statC = "cpu  210 0 160 930 0 0 0 0 0 0\n"; // B to C: 20 %
const char* const statD = "cpu  500 0 500 5000 0 0 0 0 0 0\n";
const char* const statE = "cpu  530 0 510 5060 0 0 0 0 0 0\n"; // D to E: 40 %

class CpuMeterTest : public testing::Test
{
  protected:
    void SetUp() override { standin::SetClock(standin::Clock::TickCount, 50000); }
    void TearDown() override
    {
        standin::UseRealClock(standin::Clock::TickCount);
        standin::RefusePdhCall(standin::PdhCall::None);
    }

    // One sample, a little more than a second after the previous one.
    void SampleAfter(CpuMeter& meter, const char* stat)
    {
        if (stat == nullptr)
        {
            source.Remove();
        }
        else
        {
            source.Write(stat);
        }
        standin::AdvanceClock(standin::Clock::TickCount, 1001);
        meter.Sample();
    }

    StatFile source;
};

TEST_F(CpuMeterTest, FirstSampleHasNoValidValueTheSecondHas)
{
    CpuMeter meter;
    source.Write(statA);
    meter.Start();
    ASSERT_TRUE(meter.canRead);
    EXPECT_EQ(meter.Percent(), 0);
    // Had Start collected A, the first sample would already read A to B.
    SampleAfter(meter, statB);
    EXPECT_EQ(meter.Percent(), 0);
    SampleAfter(meter, statC);
    EXPECT_EQ(meter.Percent(), 20);
    meter.Stop();
}

TEST_F(CpuMeterTest, KeepsTheLastValueWhileThereIsNoValidValue)
{
    CpuMeter meter;
    source.Write(statA);
    meter.Start();
    SampleAfter(meter, statA);
    SampleAfter(meter, statB);
    ASSERT_EQ(meter.Percent(), 75);
    SampleAfter(meter, nullptr);
    EXPECT_EQ(meter.Percent(), 75);
    SampleAfter(meter, statD); // the collection before it had nothing
    EXPECT_EQ(meter.Percent(), 75);
    SampleAfter(meter, statE);
    EXPECT_EQ(meter.Percent(), 40);
    SampleAfter(meter, "cpu  1 2\n");
    EXPECT_EQ(meter.Percent(), 40);
    SampleAfter(meter, statE); // the collection before it was malformed
    EXPECT_EQ(meter.Percent(), 40);
    meter.Stop();
}

TEST_F(CpuMeterTest, StopClosesTheQueryOfAUsableMeter)
{
    const size_t before = standin::OpenPdhQueries();
    CpuMeter meter;
    meter.Start();
    EXPECT_EQ(standin::OpenPdhQueries(), before + 1);
    meter.Stop();
    EXPECT_EQ(standin::OpenPdhQueries(), before);
}

class CpuMeterUnusable : public CpuMeterTest, public testing::WithParamInterface<standin::PdhCall>
{
};

TEST_P(CpuMeterUnusable, ReportsZeroOnEveryFrameAndStopLeavesTheQueryAlone)
{
    const size_t before = standin::OpenPdhQueries();
    CpuMeter meter;
    standin::RefusePdhCall(GetParam());
    meter.Start();
    standin::RefusePdhCall(standin::PdhCall::None);
    EXPECT_FALSE(meter.canRead);
    EXPECT_EQ(standin::OpenPdhQueries(), before) << "no query may outlive the failed start";

    const char* const stats[] = {statA, statB, statC, statD, statE};
    for (int frame = 0; frame < 40; ++frame)
    {
        source.Write(stats[frame % 5]);
        standin::AdvanceClock(standin::Clock::TickCount, 300);
        meter.Sample();
        ASSERT_EQ(meter.Percent(), 0) << "frame " << frame;
    }

    // Whatever query the field names, Stop of an unusable meter must not close it.
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    meter.queryHandle = query;
    meter.Stop();
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Refused, CpuMeterUnusable,
                         testing::Values(standin::PdhCall::OpenQuery, standin::PdhCall::AddCounter),
                         [](const testing::TestParamInfo<standin::PdhCall>& info) {
                             return info.param == standin::PdhCall::OpenQuery ? "OpenQuery"
                                                                              : "AddCounter";
                         });

// Start times that put the tick count's wrap-around inside, and at the edges of, the intervals.
class CpuMeterTiming : public CpuMeterTest, public testing::WithParamInterface<uint32_t>
{
};

TEST_P(CpuMeterTiming, SamplesOnlyAfterStrictlyMoreThan1000ms)
{
    const uint32_t start = GetParam();
    standin::SetClock(standin::Clock::TickCount, start);
    CpuMeter meter;
    source.Write(statA);
    meter.Start();
    EXPECT_EQ(meter.lastSampleTime, start);

    standin::AdvanceClock(standin::Clock::TickCount, 1000);
    meter.Sample();
    EXPECT_EQ(meter.lastSampleTime, start) << "exactly 1000 ms must not sample";
    standin::AdvanceClock(standin::Clock::TickCount, 1);
    meter.Sample();
    EXPECT_EQ(meter.lastSampleTime, uint32_t(start + 1001));
    EXPECT_EQ(meter.Percent(), 0);

    SampleAfter(meter, statB);
    EXPECT_EQ(meter.Percent(), 75);

    // A collection at 1000 ms would leave nothing new for the one at 1001 ms: it would keep 75.
    source.Write(statC);
    for (int frame = 0; frame < 10; ++frame)
    {
        standin::AdvanceClock(standin::Clock::TickCount, 100);
        meter.Sample();
    }
    EXPECT_EQ(meter.Percent(), 75);
    standin::AdvanceClock(standin::Clock::TickCount, 1);
    meter.Sample();
    EXPECT_EQ(meter.Percent(), 20);

    // A long pause samples once, at its end.
    source.Write(statD);
    standin::AdvanceClock(standin::Clock::TickCount, 60000);
    meter.Sample();
    EXPECT_EQ(meter.Percent(), 13); // C to D: 630 busy of 4700
    source.Write(statE);
    standin::AdvanceClock(standin::Clock::TickCount, 1001);
    meter.Sample();
    EXPECT_EQ(meter.Percent(), 40);
    meter.Stop();
}

INSTANTIATE_TEST_SUITE_P(Start, CpuMeterTiming,
                         testing::Values(1000u, 0xFFFFFFFFu - 999, 0xFFFFFFFFu - 500, 0xFFFFFFFFu),
                         [](const testing::TestParamInfo<uint32_t>& info)
                         { return "From" + std::to_string(info.param); });
} // namespace
