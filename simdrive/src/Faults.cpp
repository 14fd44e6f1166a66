/*
 * Decides which fault a command meets and alters the debug information to match. The functions
 * keep no state, so the same settings, flag and command give the same answer again.
 */
#include "Faults.h"

namespace simdrive {

FaultAction DecideFault(const FaultSettings& faults, bool active, std::uint8_t opcode, std::uint8_t subOperation) {
    if (!active) return FaultAction::None;
    // Vanishing needs no opcode match and outranks the other two; a command matching both time-out
    // and error status times out.
    if (faults.vanish) return FaultAction::Vanish;
    if (faults.timeout && faults.timeoutOn.Matches(opcode, subOperation)) return FaultAction::Timeout;
    if (faults.errorStatus != 0 && faults.errorOn.Matches(opcode, subOperation)) return FaultAction::ErrorStatus;
    return FaultAction::None;
}

void CorruptDebugInfo(std::span<std::uint8_t> block) {
    // The XOR mask changes with the position: 0xA5 for byte 0, 0xAC for byte 1. Bytes from 64 on
    // stay as they were.
    for (std::size_t i = 0; i < block.size() && i < 64; ++i)
        block[i] = static_cast<std::uint8_t>(block[i] ^ (0xA5 + 7 * i));
}

void ApplyDebugCode(const FaultSettings& faults, std::uint8_t opcode, std::uint8_t subOperation,
                    std::span<std::uint8_t> debugInfo) {
    if (faults.debugCode == 0 || !faults.debugCodeOn.Matches(opcode, subOperation)) return;
    if (debugInfo.size() <= debuginfo::kOpcodeAt) return;
    debugInfo[debuginfo::kCompletedAt] = 0;
    debugInfo[debuginfo::kStatusAt] = static_cast<std::uint8_t>(faults.debugCode);
    debugInfo[debuginfo::kOpcodeAt] = static_cast<std::uint8_t>(faults.debugCode >> 8);
}

bool EccFailure(const FaultSettings& faults, bool active, const PhysicalAddress& page) {
    if (!active) return false;
    for (const auto& b : faults.eccFailBlocks)
        if (b.channel == page.channel && b.ce == page.ce && b.die == page.die && b.plane == page.plane &&
            b.block == page.block)
            return true;
    return false;
}

}  // namespace simdrive
