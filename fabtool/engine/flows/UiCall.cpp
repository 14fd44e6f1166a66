/*
 * Passes a call from a worker to the UI thread through a locked queue of shared entries. Each
 * entry's state changes only under that lock, so a queued entry becomes either Running or
 * Withdrawn, never both, and the worker's answer always agrees with what the UI thread did.
 */
#include "UiCall.h"

#include "platform/Clock.h"

namespace fabtool::engine {

bool UiCallQueue::Invoke(std::function<void()> call, std::chrono::milliseconds timeout) {
    auto entry = std::make_shared<Call>();
    entry->run = std::move(call);
    {
        std::lock_guard hold(lock_);
        queue_.push_back(entry);
    }
    platform::Clock& clock = platform::CurrentClock();
    const std::uint32_t start = clock.TickCount();
    constexpr auto kSlice = std::chrono::milliseconds(10);
    std::unique_lock hold(lock_);
    while (true) {
        if (changed_.wait_for(hold, std::chrono::milliseconds(1), [&] { return entry->state == Call::State::Done; }))
            return true;
        if (entry->state == Call::State::Queued &&
            clock.TickCount() - start >= static_cast<std::uint32_t>(timeout.count())) {
            entry->state = Call::State::Withdrawn;
            return false;
        }
        // Released during the sleep so that RunPending can take the entry and mark it.
        hold.unlock();
        clock.Sleep(kSlice);
        hold.lock();
    }
}

std::size_t UiCallQueue::RunPending() {
    std::size_t ran = 0;
    while (true) {
        std::shared_ptr<Call> entry;
        {
            std::lock_guard hold(lock_);
            if (queue_.empty()) break;
            entry = queue_.front();
            queue_.pop_front();
            // A withdrawn entry stays queued, and counted by Pending, until this pop discards it.
            if (entry->state != Call::State::Queued) continue;
            entry->state = Call::State::Running;
        }
        // Run without the lock, so the call may use the queue itself.
        entry->run();
        {
            std::lock_guard hold(lock_);
            entry->state = Call::State::Done;
        }
        changed_.notify_all();
        ++ran;
    }
    return ran;
}

std::size_t UiCallQueue::Pending() const {
    std::lock_guard hold(lock_);
    return queue_.size();
}

}  // namespace fabtool::engine
