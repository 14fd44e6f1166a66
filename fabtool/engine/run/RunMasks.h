#pragma once
// The run-wide port masks. RunningThreadMask: a bit per worker of the run, set by Start and
// cleared by the worker as its last act; 0 means the run is over. DeferredIspPortMask: ports
// whose final ISP bring-up is left to the end of the run (several workers set their bits at
// once). Neither is held longer than a few instructions, so the twelve workers never wait on
// each other's commands.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace fabtool::engine {

class RunMasks {
public:
    // ---- "ThreadMap" ----
    void SetRunning(std::uint32_t mask);
    void MarkRunning(int port);
    void ClearRunning(int port);
    std::uint32_t Running() const;

    // ---- deferred ISP bring-up ----
    void MarkDeferredIsp(int port) { deferredIsp_.fetch_or(Bit(port), std::memory_order_acq_rel); }
    std::uint32_t DeferredIsp() const { return deferredIsp_.load(std::memory_order_acquire); }
    void ClearDeferredIsp() { deferredIsp_.store(0, std::memory_order_release); }

private:
    static std::uint32_t Bit(int port) { return port >= 0 && port < 32 ? 1u << port : 0u; }
    mutable std::mutex threadMap_;
    std::uint32_t running_ = 0;
    std::atomic<std::uint32_t> deferredIsp_{0};
};

}  // namespace fabtool::engine
