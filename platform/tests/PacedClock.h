#pragma once
// A clock that runs `pace` times faster than the host's: every sleep takes 1/pace of its time
// and the tick counter and local time move pace milliseconds per real millisecond. Unlike the
// fake clock, time moves on its own and the same for every thread, so a run whose threads race
// against time-outs (a hung port against the fail time-out, the others against the hung one)
// keeps its real order while minutes pass in seconds.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

class PacedClock final : public platform::Clock {
public:
    explicit PacedClock(std::uint32_t pace, platform::LocalTime start = platform::LocalTime{2026, 1, 2, 3, 4, 5, 0, 5})
        : pace_(pace == 0 ? 1 : pace), base_(start), origin_(std::chrono::steady_clock::now()) {}

    void Sleep(std::chrono::milliseconds duration) override {
        if (duration.count() <= 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(duration.count() * 1000 / pace_));
    }
    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(ElapsedMs()); }
    platform::LocalTime Now() override {
        // The fake clock does the calendar: it starts where this clock started and is moved on
        // to this clock's time, never back.
        const std::uint64_t elapsed = ElapsedMs();
        std::uint64_t moved = moved_.load();
        while (elapsed > moved && !moved_.compare_exchange_weak(moved, elapsed)) {
        }
        if (elapsed > moved) base_.Advance(std::chrono::milliseconds(elapsed - moved));
        return base_.Now();
    }
    std::uint32_t pace() const { return pace_; }

private:
    std::uint64_t ElapsedMs() const {
        const auto real = std::chrono::steady_clock::now() - origin_;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(real).count()) *
               pace_ / 1000;
    }

    const std::uint32_t pace_;
    platform::FakeClock base_;
    std::atomic<std::uint64_t> moved_{0};
    const std::chrono::steady_clock::time_point origin_;
};
