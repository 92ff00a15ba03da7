/*
 * Runs a FrameRateCounter through tables of frames on a fake clock, each table from each start
 * time. Frames chains build the tables. The test sets the clock before Start, then for each frame
 * advances it, counts the frame and compares Value, so an expected value includes the frame just
 * counted.
 */
#include "FrameRateCounter.h"

#include "clock_test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Frame
{
    uint32_t advance; // ms since the previous frame (or since Start)
    int32_t value;    // Value after this frame
};

struct FrameTiming
{
    const char* name;
    std::vector<Frame> frames;
};

class Frames
{
  public:
    // The same value is expected after each of the repeated frames, so a run must be split where a
    // window closes: nine frames expecting 0, then one expecting 10.
    Frames& Repeat(int count, uint32_t advance, int32_t value)
    {
        for (int i = 0; i < count; ++i)
        {
            frames.push_back({advance, value});
        }
        return *this;
    }
    Frames& Then(uint32_t advance, int32_t value) { return Repeat(1, advance, value); }
    // Lets a finished chain initialise FrameTiming::frames directly.
    operator std::vector<Frame>() const { return frames; }

  private:
    std::vector<Frame> frames;
};

// A window closes on the first frame 1000 ms or more after its start, and that frame counts: five
// frames at +0 and one at +1000 give 6. The value is the plain count, not scaled to the window's
// length, so a single frame after 3000 ms gives 1.
const FrameTiming timings[] = {
    {"ZeroUntilTheFirstWindowCloses", Frames().Repeat(999, 1, 0).Then(1, 1000)},
    {"SeveralFramesInOneMillisecond", Frames().Repeat(5, 0, 0).Then(1000, 6).Then(0, 6)},
    {"FramesEvery100msReportTenOnTheTenth",
     Frames().Repeat(9, 100, 0).Then(100, 10).Repeat(9, 100, 10).Then(100, 10)},
    {"AFasterSecondWindowReportsItsOwnCount",
     Frames().Repeat(9, 100, 0).Then(100, 10).Repeat(19, 50, 10).Then(50, 20)},
    {"Exactly1000msCloses", Frames().Then(1000, 1)},
    {"999msDoesNotClose", Frames().Then(999, 0).Then(1, 2)},
    {"OneSlowFrameOf3sReportsOne", Frames().Then(3000, 1).Repeat(9, 100, 1).Then(100, 10)},
    // A late close restarts the window at that frame, not on a 1000 ms grid.
    {"TheNextWindowStartsAtTheClosingFrame",
     Frames().Then(1500, 1).Repeat(9, 100, 1).Then(100, 10)},
};

// Start times that put the clock's wrap-around before, inside and at the edges of the first window.
const uint32_t startTimes[] = {0, 123456, 0xFFFFFFFFu - 999, 0xFFFFFFFFu - 449, 0xFFFFFFFFu};

class FrameRateCounterTiming : public testing::TestWithParam<std::tuple<FrameTiming, uint32_t>>
{
  protected:
    // Otherwise later tests in this process would still see the fake time.
    void TearDown() override { standin::UseRealClock(standin::Clock::MultimediaTimer); }
};

TEST_P(FrameRateCounterTiming, ReportsTheCountOfTheLastClosedWindow)
{
    const auto& [timing, start] = GetParam();
    standin::SetClock(standin::Clock::MultimediaTimer, start);
    // Start has to set every field, so begin from garbage.
    FrameRateCounter counter;
    std::memset(static_cast<void*>(&counter), 0xA5, sizeof counter);
    counter.Start();
    EXPECT_EQ(counter.Value(), 0);

    uint64_t elapsed = 0;
    for (size_t i = 0; i < timing.frames.size(); ++i)
    {
        const Frame& frame = timing.frames[i];
        // From 0xFFFFFFFF - 449 the clock wraps to 0 after 450 ms, inside the first window, yet
        // the expected values stay the same.
        standin::AdvanceClock(standin::Clock::MultimediaTimer, frame.advance);
        elapsed += frame.advance;
        counter.CountFrame();
        ASSERT_EQ(counter.Value(), frame.value) << "frame " << i + 1 << " at +" << elapsed << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRateCounterTiming,
                         testing::Combine(testing::ValuesIn(timings),
                                          testing::ValuesIn(startTimes)),
                         [](const testing::TestParamInfo<FrameRateCounterTiming::ParamType>& info)
                         {
                             // The start time keeps names unique, since every timing is repeated
                             // for each one.
                             return std::string(std::get<0>(info.param).name) + "_From" +
                                    std::to_string(std::get<1>(info.param));
                         });
} // namespace
