#pragma once
// Time as the protocols see it: sleeps, a millisecond tick that wraps at 32 bits and the local
// time for file names and time stamps. Every wait of the program and the library goes through
// the current clock, so tests install a FakeClock and second-long protocol waits cost nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

struct LocalTime {
    int year = 1970;
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 4;    // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Milliseconds since an arbitrary start, wrapping like the system tick counter.
    virtual std::uint32_t TickCount() = 0;
    virtual LocalTime Now() = 0;

    void SleepMs(std::uint32_t ms) { Sleep(std::chrono::milliseconds(ms)); }
};

class SystemClock final : public Clock {
public:
    void Sleep(std::chrono::milliseconds duration) override;
    std::uint32_t TickCount() override;
    LocalTime Now() override;
};

// Time moves only when someone sleeps on it or a test advances it. Safe from many threads;
// records every sleep so tests can check the waits a protocol asks for.
class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalTime start = LocalTime{2026, 1, 2, 3, 4, 5, 0, 5});

    void Sleep(std::chrono::milliseconds duration) override;
    std::uint32_t TickCount() override;
    LocalTime Now() override;

    void Advance(std::chrono::milliseconds duration);
    std::vector<std::uint32_t> Sleeps() const;   // every Sleep, in milliseconds, in call order
    std::uint64_t TotalSleptMs() const;
    void ClearSleeps();

private:
    std::atomic<std::uint64_t> elapsedMs_{0};
    std::int64_t startEpochSeconds_ = 0;
    mutable std::mutex sleepsLock_;
    std::vector<std::uint32_t> sleeps_;
};

// The process-wide clock. The system clock unless a test installed another.
Clock& CurrentClock();
// Installs clock (nullptr restores the system clock); returns the previous one.
Clock* SetCurrentClock(Clock* clock);

// Installs a clock for the life of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(SetCurrentClock(&clock)) {}
    ~ScopedClock() { SetCurrentClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace platform
