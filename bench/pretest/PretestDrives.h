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
    double busySeconds = 0;  // the busiest drive's own modelled time
};

class PretestDrives {
public:
    // Opens `drives` drives of the settings (all of them when 0) as the process's simulation
    // and binds the library to the maker library in dllFolder.
    static platform::Expected<std::unique_ptr<PretestDrives>> Open(simdrive::SimulationSettings settings,
                                                                   std::size_t drives,
                                                                   const std::filesystem::path& dllFolder);
    ~PretestDrives();
    RunFigures RunAll();

private:
    PretestDrives() = default;
    simdrive::Simulation* simulation_ = nullptr;
    DriveHandleInfo table_{};
    std::filesystem::path previousFolder_;
};

}  // namespace pretest
