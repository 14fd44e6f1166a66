#pragma once
// A worker's call onto the UI thread. The worker posts the call and waits for the UI thread to
// run it, but never longer than the time-out: a UI thread that itself waits for the workers
// (the end of a run, a closing window) would otherwise hold both sides for ever. A call that
// timed out is withdrawn and never runs later on a worker's state that may be gone; a call
// that the UI thread has begun is waited for to its end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace fabtool::engine {

class UiCallQueue {
public:
    // Worker side: true when the call ran, false when it was withdrawn after the time-out. The
    // wait is measured on the platform clock.
    bool Invoke(std::function<void()> call, std::chrono::milliseconds timeout);
    // UI side: runs every call posted so far; the number run.
    std::size_t RunPending();
    std::size_t Pending() const;

private:
    struct Call {
        std::function<void()> run;
        enum class State { Queued, Running, Done, Withdrawn } state = State::Queued;
    };
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Call>> queue_;
};

}  // namespace fabtool::engine
