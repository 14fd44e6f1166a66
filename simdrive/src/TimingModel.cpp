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
    if (owed_ >= 1000) {
        const auto ms = owed_ / 1000;
        owed_ %= 1000;
        slept_ += ms * 1000;
        clock.Sleep(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
    }
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(lastEnd_)};
}

}  // namespace simdrive
