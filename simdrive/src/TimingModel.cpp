#include "TimingModel.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"

namespace simdrive {

TimingModel::Stamps TimingModel::Spend(std::uint64_t busyMicros) {
    return Spend(busyMicros, platform::CurrentClock().TickCount());
}

TimingModel::Stamps TimingModel::Spend(std::uint64_t busyMicros, std::uint32_t arrivalTick) {
    auto& clock = platform::CurrentClock();
    const std::uint32_t nowTick = clock.TickCount();
    const std::uint64_t arrival = static_cast<std::uint64_t>(arrivalTick) * 1000u;
    const std::uint64_t start = std::max(arrival, lastEnd_);
    lastEnd_ = start + busyMicros;
    totalBusy_ += busyMicros;
    owed_ += busyMicros;
    const std::uint64_t alreadySpent = static_cast<std::uint64_t>(static_cast<std::uint32_t>(nowTick - arrivalTick)) * 1000u;
    owed_ -= std::min(owed_, std::min(alreadySpent, busyMicros));
    // What an earlier sleep overran is drive time already passed.
    const std::uint64_t credit = std::min(owed_, overslept_);
    owed_ -= credit;
    overslept_ -= credit;
    if (owed_ >= 1000) {
        const auto ms = owed_ / 1000;
        owed_ %= 1000;
        slept_ += ms * 1000;
        const auto before = std::chrono::steady_clock::now();
        const std::uint32_t beforeTick = clock.TickCount();
        clock.Sleep(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
        // A host sleep wakes late (timer slack, a busy host); left uncounted, every sleep of a
        // long run would add its overrun to the drive's modelled time. An overrun counts only as
        // far as both the clock's ticks and the host's time saw it: a fake clock moves exactly
        // the time asked however slowly the host runs it.
        const auto real = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
        const std::uint64_t ticks = static_cast<std::uint32_t>(clock.TickCount() - beforeTick);
        if (ticks > ms && real > ms * 1000)
            overslept_ += std::min({real - ms * 1000, (ticks - ms) * 1000, ms * 1000 + 1000});
    }
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(lastEnd_)};
}

}  // namespace simdrive
