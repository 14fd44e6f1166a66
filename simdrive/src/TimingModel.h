#pragma once
// The drive's own busy time. Each operation adds its latency; the drive sleeps on the current
// clock whenever a whole millisecond has built up, so time passes without spinning, a fake
// clock makes it free, and sub-millisecond latencies still add up to the right total. A sleep
// that woke late counts against the next latencies, so the host's timer overruns do not add up. The
// drive's microsecond time stamps (in its debug information) follow the same account.
#include <cstdint>

#include "simdrive/SimulationFile.h"

namespace simdrive {

class TimingModel {
public:
    explicit TimingModel(TimingSettings settings = {}) : settings_(settings) {}

    const TimingSettings& settings() const { return settings_; }
    void SetSettings(const TimingSettings& settings) { settings_ = settings; }

    struct Stamps {
        std::uint32_t startMicros = 0;
        std::uint32_t endMicros = 0;
    };
    // Spends busyMicros of drive time (sleeping what has built up) and returns the stamps.
    Stamps Spend(std::uint64_t busyMicros);
    // The same for a command that arrived at arrivalTick (the clock's milliseconds): the time
    // the simulation itself took over the command since then is part of the drive's busy time,
    // so only the rest is slept. Otherwise the simulation's own work would add to every
    // latency, and more so when twelve drives share the host's processors.
    Stamps Spend(std::uint64_t busyMicros, std::uint32_t arrivalTick);
    std::uint64_t TotalBusyMicros() const { return totalBusy_; }
    // What of the busy time was slept on the clock; the rest passed in the simulation's own
    // work on the commands.
    std::uint64_t SleptMicros() const { return slept_; }

private:
    TimingSettings settings_;
    std::uint64_t lastEnd_ = 0;
    std::uint64_t owed_ = 0;
    std::uint64_t totalBusy_ = 0;
    std::uint64_t slept_ = 0;
    std::uint64_t overslept_ = 0;   // host sleep overruns not yet set against owed time
};

}  // namespace simdrive
