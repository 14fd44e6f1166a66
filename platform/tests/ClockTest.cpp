/*
 * Checks that a fake clock advances by the sleeps asked of it, also from several threads, and that
 * a ScopedClock replaces the current clock only for its scope.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepsMoveTimeAndAreRecorded) {
    platform::FakeClock clock(platform::LocalTime{2026, 12, 31, 23, 59, 59, 0, 4});
    // Declared after the clock, so it is destroyed first and the current clock never refers to a
    // dead object.
    platform::ScopedClock installed(clock);
    auto& current = platform::CurrentClock();
    ASSERT_EQ(&current, &clock);

    auto start = current.TickCount();
    current.Sleep(1500ms);
    current.SleepMs(3000);
    EXPECT_EQ(current.TickCount() - start, 4500u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{1500, 3000}));

    auto now = current.Now();  // 4.5 s after the last second of the year
    EXPECT_EQ(now.year, 2027);
    EXPECT_EQ(now.month, 1);
    // 23:59:59 plus 4.5 s is 00:00:03.5 on 1 January.
    EXPECT_EQ(now.second, 3);
    EXPECT_EQ(now.millisecond, 500);
}

// Each zero sleep has to move time by 1 ms, so five rounds reach 5; otherwise the loop would never
// finish.
TEST(FakeClock, ZeroSleepStillAdvancesSoPollingLoopsEnd) {
    platform::FakeClock clock;
    auto start = clock.TickCount();
    while (clock.TickCount() - start < 5) clock.Sleep(0ms);
    EXPECT_EQ(clock.Sleeps().size(), 5u);
}

TEST(FakeClock, ManyThreadsSleepWithoutLosingTime) {
    platform::FakeClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) clock.Sleep(10ms);
        });
    }
    for (auto& t : threads) t.join();
    // 12 threads with 100 sleeps of 10 ms make 12000 ms; an unsynchronised update would leave the
    // total short.
    EXPECT_EQ(clock.TickCount(), 12u * 100u * 10u);
    EXPECT_EQ(clock.TotalSleptMs(), 12000u);
}

TEST(CurrentClock, RestoresTheSystemClockAfterScope) {
    platform::Clock* before = &platform::CurrentClock();
    {
        platform::FakeClock clock;
        platform::ScopedClock installed(clock);
        EXPECT_EQ(&platform::CurrentClock(), &clock);
    }
    EXPECT_EQ(&platform::CurrentClock(), before);
    auto t0 = platform::CurrentClock().TickCount();
    platform::CurrentClock().Sleep(2ms);
    EXPECT_GE(platform::CurrentClock().TickCount() - t0, 1u);
}

}  // namespace
