#pragma once
// A clock that runs `pace` times faster than the host's: every sleep takes 1/pace of its time
// and the tick counter and local time move pace milliseconds per real millisecond. Unlike the
// fake clock, time moves on its own and the same for every thread, so a run whose threads race
// against time-outs (a hung port against the fail time-out, the others against the hung one)
// keeps its real order while minutes pass in seconds. The pace may change while threads run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

class PacedClock final : public platform::Clock {
public:
    explicit PacedClock(std::uint32_t pace, platform::LocalTime start = platform::LocalTime{2026, 1, 2, 3, 4, 5, 0, 5})
        : pace_(std::max<std::uint32_t>(pace, 1)), calendar_(start), since_(std::chrono::steady_clock::now()) {}

    void Sleep(std::chrono::milliseconds duration) override {
        if (duration.count() <= 0) {
            std::this_thread::yield();
            return;
        }
        std::uint32_t pace = 1;
        {
            std::lock_guard hold(lock_);
            pace = pace_;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(duration.count() * 1000 / pace));
    }
    std::uint32_t TickCount() override {
        std::lock_guard hold(lock_);
        return static_cast<std::uint32_t>(ElapsedMsLocked());
    }
    platform::LocalTime Now() override {
        std::lock_guard hold(lock_);
        // The fake clock does the calendar, moved on to this clock's time.
        const std::uint64_t elapsed = ElapsedMsLocked();
        if (elapsed > calendarMs_) {
            calendar_.Advance(std::chrono::milliseconds(elapsed - calendarMs_));
            calendarMs_ = elapsed;
        }
        return calendar_.Now();
    }
    // From now on time runs at this pace (sleeps already begun keep theirs).
    void SetPace(std::uint32_t pace) {
        std::lock_guard hold(lock_);
        baseMs_ = ElapsedMsLocked();
        since_ = std::chrono::steady_clock::now();
        pace_ = std::max<std::uint32_t>(pace, 1);
    }

private:
    std::uint64_t ElapsedMsLocked() const {
        const auto real = std::chrono::steady_clock::now() - since_;
        return baseMs_ +
               static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(real).count()) * pace_ / 1000;
    }

    std::mutex lock_;
    std::uint32_t pace_;
    platform::FakeClock calendar_;
    std::uint64_t calendarMs_ = 0;
    std::uint64_t baseMs_ = 0;
    std::chrono::steady_clock::time_point since_;
};
