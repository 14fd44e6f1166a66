/*
 * Keeps one process-wide binding of the simulated disks behind a mutex. Callers share ownership,
 * so disks they hold survive a later rebinding.
 */
#include "SimulatedDisks.h"

#include <mutex>
#include <utility>

namespace fabtool::engine {

namespace {

struct Binding {
    std::mutex lock;
    std::shared_ptr<SimulatedDisks> current;
};

Binding& Slot() {
    static Binding binding;
    return binding;
}

}  // namespace

std::shared_ptr<SimulatedDisks> CurrentSimulatedDisks() {
    std::lock_guard guard(Slot().lock);
    return Slot().current;
}

std::shared_ptr<SimulatedDisks> SetSimulatedDisks(std::shared_ptr<SimulatedDisks> disks) {
    std::lock_guard guard(Slot().lock);
    // After the swap the parameter holds the previous binding, which goes back to the caller for
    // restoring.
    std::swap(Slot().current, disks);
    return disks;
}

}  // namespace fabtool::engine
