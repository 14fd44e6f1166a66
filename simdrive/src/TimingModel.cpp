#include "TimingModel.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"

namespace simdrive {

TimingModel::Stamps TimingModel::Spend(std::uint64_t busyMicros) {
    auto& clock = platform::CurrentClock();
    const std::uint64_t now = static_cast<std::uint64_t>(clock.TickCount()) * 1000u;
    const std::uint64_t start = std::max(now, lastEnd_);
    lastEnd_ = start + busyMicros;
    totalBusy_ += busyMicros;
    owed_ += busyMicros;
    if (owed_ >= 1000) {
        const auto ms = owed_ / 1000;
        owed_ %= 1000;
        clock.Sleep(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
    }
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(lastEnd_)};
}

}  // namespace simdrive
