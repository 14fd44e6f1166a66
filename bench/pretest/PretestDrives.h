#pragma once
// The drives of a simulation file opened through the library, the way the program opens them,
// and the pretest run on all of them in parallel, one thread per port.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "pretest/PretestSequence.h"
#include "simdrive/Simulation.h"

namespace pretest {

struct RunFigures {
    std::vector<PortResult> ports;
    double wallSeconds = 0;
    // The port that needed the most time: its drive's own modelled time, and the waits the
    // library's steps made on the clock besides (a reset's wait for the drive to restart, the
    // settle times after a download); the two together are the least the run can take.
    double busySeconds = 0;
    double waitSeconds = 0;
    double FloorSeconds() const { return busySeconds + waitSeconds; }
    // What the run must hold: every port's buffers and the pages the simulated drives keep.
    std::size_t bufferBytes = 0;
    std::size_t flashBytes = 0;
};

class PretestDrives {
public:
    // Opens `drives` drives of the settings (all of them when 0) as the process's simulation
    // and binds the library to the maker library in dllFolder.
    static platform::Expected<std::unique_ptr<PretestDrives>> Open(simdrive::SimulationSettings settings,
                                                                   std::size_t drives,
                                                                   const std::filesystem::path& dllFolder);
    ~PretestDrives();
    RunFigures RunAll(const PretestOptions& options = {});

private:
    PretestDrives() = default;
    simdrive::Simulation* simulation_ = nullptr;
    DriveHandleInfo table_{};
    std::filesystem::path previousFolder_;
};

}  // namespace pretest
