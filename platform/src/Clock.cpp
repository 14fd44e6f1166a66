/*
 * Gives the program its time through one replaceable clock: CurrentClock hands out whatever
 * SetCurrentClock installed, or a shared system clock when that is null. The system clock really
 * sleeps, counts ticks on the steady clock and takes the date from the wall clock. The fake one
 * never blocks: a sleep is recorded and moves an atomic millisecond counter. Its tick count and
 * its date both derive from that counter, so they stay in step.
 */
#include "platform/Clock.h"

#include <ctime>
#include <thread>

namespace platform {
namespace {

LocalTime FromEpoch(std::int64_t seconds, int millisecond) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    LocalTime out;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = millisecond;
    out.dayOfWeek = parts.tm_wday;
    return out;
}

// Reads the fields as local time, the inverse of FromEpoch, but drops the milliseconds: a
// FakeClock starts on a whole second.
std::int64_t ToEpoch(const LocalTime& time) {
    std::tm parts{};
    parts.tm_year = time.year - 1900;
    parts.tm_mon = time.month - 1;
    parts.tm_mday = time.day;
    parts.tm_hour = time.hour;
    parts.tm_min = time.minute;
    parts.tm_sec = time.second;
    // -1 lets mktime work out whether daylight saving applies on that date.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}

// Not owned: an installed clock must stay alive until another one, or null, has replaced it.
std::atomic<Clock*> gCurrentClock{nullptr};

}  // namespace

void SystemClock::Sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::uint32_t SystemClock::TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The count wraps to 0 after 2^32 ms, about 49.7 days, so compare ticks by unsigned
    // subtraction.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

LocalTime SystemClock::Now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return FromEpoch(ms / 1000, static_cast<int>(ms % 1000));
}

FakeClock::FakeClock(LocalTime start) : startEpochSeconds_(ToEpoch(start)) {}

void FakeClock::Sleep(std::chrono::milliseconds duration) {
    auto ms = duration.count() < 0 ? 0 : duration.count();
    {
        std::lock_guard lock(sleepsLock_);
        sleeps_.push_back(static_cast<std::uint32_t>(ms));
    }
    // A sleep of zero still lets time move by a tick, so loops that poll the tick counter
    // with zero-length sleeps end.
    elapsedMs_.fetch_add(ms == 0 ? 1 : static_cast<std::uint64_t>(ms));
}

std::uint32_t FakeClock::TickCount() { return static_cast<std::uint32_t>(elapsedMs_.load()); }

LocalTime FakeClock::Now() {
    auto elapsed = elapsedMs_.load();
    return FromEpoch(startEpochSeconds_ + static_cast<std::int64_t>(elapsed / 1000),
                     static_cast<int>(elapsed % 1000));
}

void FakeClock::Advance(std::chrono::milliseconds duration) {
    // Unlike Sleep, this leaves no entry in sleeps_, and a zero duration does not move time.
    if (duration.count() > 0) elapsedMs_.fetch_add(static_cast<std::uint64_t>(duration.count()));
}

std::vector<std::uint32_t> FakeClock::Sleeps() const {
    std::lock_guard lock(sleepsLock_);
    return sleeps_;
}

std::uint64_t FakeClock::TotalSleptMs() const {
    std::lock_guard lock(sleepsLock_);
    std::uint64_t total = 0;
    // Sums the recorded durations: a zero-length sleep adds nothing here although it moved the
    // clock by 1 ms.
    for (auto ms : sleeps_) total += ms;
    return total;
}

void FakeClock::ClearSleeps() {
    std::lock_guard lock(sleepsLock_);
    sleeps_.clear();
}

Clock& CurrentClock() {
    Clock* clock = gCurrentClock.load(std::memory_order_acquire);
    return clock ? *clock : TheSystemClock();
}

Clock* SetCurrentClock(Clock* clock) {
    Clock* previous = gCurrentClock.exchange(clock, std::memory_order_acq_rel);
    return previous;
}

}  // namespace platform
