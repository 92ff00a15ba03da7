#include <windows.h>

#include "thread_test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct Started
{
    std::atomic<int> runs{0};
};

DWORD WINAPI Routine(LPVOID parameter)
{
    ++static_cast<Started*>(parameter)->runs;
    return 0;
}

// Returns once the count is reached or after ten seconds, without failing, so callers must check
// runs themselves.
void AwaitRuns(const Started& started, int runs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.runs < runs && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::yield();
    }
}

TEST(CreateThread, RunsTheRoutineAtOnceWithItsParameter)
{
    Started started;
    DWORD firstId = 0;
    DWORD secondId = 0;
    EXPECT_NE(CreateThread(nullptr, 0, Routine, &started, 0, &firstId), nullptr);
    EXPECT_NE(CreateThread(nullptr, 0, Routine, &started, 0, &secondId), nullptr);
    AwaitRuns(started, 2);
    EXPECT_EQ(started.runs, 2);
    EXPECT_NE(firstId, 0u);
    EXPECT_NE(firstId, secondId);
}

TEST(CreateThread, FailsWhenTheTestSaysSoAndForUnsupportedRequests)
{
    Started started;
    standin::FailThreadCreation(true);
    EXPECT_EQ(CreateThread(nullptr, 0, Routine, &started, 0, nullptr), nullptr);
    // Cleared first, so that the nulls below come from the arguments alone.
    standin::FailThreadCreation(false);
    // CREATE_SUSPENDED, and a stack size of its own.
    EXPECT_EQ(CreateThread(nullptr, 0, Routine, &started, 0x4, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 1 << 20, Routine, &started, 0, nullptr), nullptr);

    // A thread that does start runs after any that wrongly would have.
    EXPECT_NE(CreateThread(nullptr, 0, Routine, &started, 0, nullptr), nullptr);
    AwaitRuns(started, 1);
    // The refused requests shared this counter, so one that ran would push it past 1.
    EXPECT_EQ(started.runs, 1);
}
} // namespace
