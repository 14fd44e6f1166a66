#pragma once
// The simulated disks of the process's simulation, bound by the program (and the tests that run
// the format on simulated drives) beside the simulated device backend.
#include <memory>

#include "SimulatedDisks.h"

namespace simdrive {
class Simulation;
}

namespace fabtool::engine {

std::shared_ptr<SimulatedDisks> SimulationDisks(simdrive::Simulation& simulation);

}  // namespace fabtool::engine
