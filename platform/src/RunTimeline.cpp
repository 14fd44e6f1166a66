/*
 * Appends timestamped event lines to a file named by an environment variable, and drops them when
 * none is set or it cannot be opened. A TimelineWait brackets a step with "wait+" and "wait-"
 * lines, and its per-thread depth stops the clock from logging sleeps that belong to such a step.
 */
#include "platform/RunTimeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

int TimelineFile() {
    // Opened once; O_APPEND keeps the lines of several threads whole.
    static const int fd = [] {
        const char* path = std::getenv("FAB_RUN_TIMELINE");
        if (path == nullptr || *path == '\0') return -1;
        return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }();
    return fd;
}

thread_local int namedWaitDepth = 0;

}  // namespace

bool TimelineEnabled() { return TimelineFile() >= 0; }

// The steady clock does not jump when the wall time is set, so differences between lines are true
// durations.
std::uint64_t TimelineNowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void TimelineEvent(std::string_view kind, std::string_view text) {
    const int fd = TimelineFile();
    if (fd < 0) return;
    // The line is built whole so that it goes out in a single write.
    std::string line = std::to_string(TimelineNowNs());
    line += ' ';
    line += kind;
    line += ' ';
    line += text;
    line += '\n';
    (void)!::write(fd, line.data(), line.size());
}

void TimelineMark(std::string_view text) { TimelineEvent("mark", text); }

TimelineWait::TimelineWait(std::string_view step) : active_(TimelineEnabled()) {
    // Counted even when logging is off, to match the unconditional decrement in the destructor.
    ++namedWaitDepth;
    if (!active_) return;
    step_ = step;
    TimelineEvent("wait+", step_);
}

TimelineWait::~TimelineWait() {
    --namedWaitDepth;
    if (active_) TimelineEvent("wait-", step_);
}

bool TimelineWait::Inside() { return namedWaitDepth > 0; }

}  // namespace platform

namespace platform {

void TimelineClock::Sleep(std::chrono::milliseconds duration) {
    system_.Sleep(duration);
    // Logged after sleeping, so the timestamp marks the end of the pause; sleeps on other threads
    // are left out.
    if (std::this_thread::get_id() == thread_ && !TimelineWait::Inside())
        TimelineEvent("sleep", std::to_string(duration.count()));
}

}  // namespace platform
