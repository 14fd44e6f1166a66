#pragma once
// Faults of namespace reads, for the host's data checks (copy compare): a read that fails once
// and then succeeds, a sector that comes back changed once, and one that comes back changed on
// every read. The data kept on the namespace is never touched; only what a read returns.
#include <cstdint>
#include <set>
#include <span>

#include "simdrive/SimulationFile.h"

namespace simdrive {

// The one-off faults that already happened on this drive.
struct SpentNamespaceFaults {
    std::set<std::uint64_t> readFails;
    std::set<std::uint64_t> corruptions;
};

// After the namespace filled out with sectors lba .. lba + count - 1: a status other than
// success when the read is to fail, otherwise success with the sectors changed as the faults say.
std::uint32_t ApplyNamespaceReadFaults(const FaultSettings& faults, SpentNamespaceFaults& spent, std::uint64_t lba,
                                       std::uint32_t count, std::span<std::uint8_t> out);

}  // namespace simdrive
