#pragma once
// Fault injection: what a drive's faults do to the command in hand. The drive applies the
// answer (Controller.cpp); silent CEs live in the flash array.
#include <cstdint>
#include <span>

#include "simdrive/SimulationFile.h"

namespace simdrive {

enum class FaultAction : std::uint8_t {
    None,
    Vanish,        // the drive drops off the bus; this and every later command find no drive
    Timeout,       // the command never completes; the host gives up after its time-out
    ErrorStatus,   // the command fails with the configured status
};

// active: the drive has run more commands than the faults wait for.
FaultAction DecideFault(const FaultSettings& faults, bool active, std::uint8_t opcode, std::uint8_t subOperation);

// Whether a page of this block reads back with its ECC-failure flag set.
bool EccFailure(const FaultSettings& faults, bool active, const PhysicalAddress& page);

// What a broken firmware buffer sends instead of the debug information: no tag, scrambled
// fields at the front.
void CorruptDebugInfo(std::span<std::uint8_t> block);

// The firmware's own error code after a matching command that otherwise succeeded: the debug
// information reports it as not completed, its code in bytes 18 (low) and 20 (high), which is
// where the program's pretest and ISP steps look for it.
void ApplyDebugCode(const FaultSettings& faults, std::uint8_t opcode, std::uint8_t subOperation,
                    std::span<std::uint8_t> debugInfo);

}  // namespace simdrive
