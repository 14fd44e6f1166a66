#pragma once
// What the program did when, for the timed runs of bench/mprun. With FAB_RUN_TIMELINE naming a
// file, the program appends one line per event to it: "<ns> <kind> <text>", the time on the
// monotonic clock (the same for every process of the machine, so the bench that started the
// program can set its own start and end against them). Without the variable nothing is written
// and an event costs one check of a flag.
//   mark   a moment (a port's flow began or ended, the finish began)
//   wait+  a wait the run's design prescribes begins; wait- ends it (the text names the step)
//   sleep  a sleep of the UI thread no named wait covered, with its milliseconds
//   value  a figure the program knows best (a simulated drive's own busy time)
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Clock.h"

namespace platform {

bool TimelineEnabled();
std::uint64_t TimelineNowNs();
void TimelineEvent(std::string_view kind, std::string_view text);
void TimelineMark(std::string_view text);

// The wait of one named step, for its scope: the sleeps inside it are the step's.
class TimelineWait {
public:
    explicit TimelineWait(std::string_view step);
    ~TimelineWait();
    TimelineWait(const TimelineWait&) = delete;
    TimelineWait& operator=(const TimelineWait&) = delete;
    // Whether the calling thread is inside a named wait.
    static bool Inside();

private:
    bool active_;
    std::string step_;
};

// The system clock that writes each sleep of one thread (the UI thread) outside a named wait
// as a "sleep" event: a wait the design does not name shows up in the timeline.
class TimelineClock final : public Clock {
public:
    TimelineClock() : thread_(std::this_thread::get_id()) {}
    void Sleep(std::chrono::milliseconds duration) override;
    std::uint32_t TickCount() override { return system_.TickCount(); }
    LocalTime Now() override { return system_.Now(); }

private:
    SystemClock system_;
    std::thread::id thread_;
};

}  // namespace platform
