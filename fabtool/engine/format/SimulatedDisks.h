#pragma once
// The disks of simulated drives, as the format reaches them. The format library knows nothing of
// the simulation: a program that runs on simulated drives binds an implementation here (see
// SimulationDisks.h) beside its device backend, and without one every port's disk is a real
// Linux disk.
#include <memory>
#include <optional>
#include <string>


namespace fabtool::engine {

// What the format checks of a simulated drive before and right before it writes.
struct SimulatedDisk {
    bool present = false;
    bool systemDisk = false;
    std::optional<std::string> identifySerial;  // the Identify Controller serial; nullopt: no answer
    std::string namespaceFile;                  // namespace 1's data; empty when none is kept
};

class SimulatedDisks {
public:
    virtual ~SimulatedDisks() = default;
    // Drive diskNumber as it is now; nullopt when there is no such drive.
    virtual std::optional<SimulatedDisk> Disk(int diskNumber) = 0;
};

// The bound simulated disks (nullptr: real disks). Set returns the previous binding.
std::shared_ptr<SimulatedDisks> CurrentSimulatedDisks();
std::shared_ptr<SimulatedDisks> SetSimulatedDisks(std::shared_ptr<SimulatedDisks> disks);

class ScopedSimulatedDisks {
public:
    explicit ScopedSimulatedDisks(std::shared_ptr<SimulatedDisks> disks) : previous_(SetSimulatedDisks(std::move(disks))) {}
    ~ScopedSimulatedDisks() { SetSimulatedDisks(previous_); }
    ScopedSimulatedDisks(const ScopedSimulatedDisks&) = delete;
    ScopedSimulatedDisks& operator=(const ScopedSimulatedDisks&) = delete;

private:
    std::shared_ptr<SimulatedDisks> previous_;
};

}  // namespace fabtool::engine
