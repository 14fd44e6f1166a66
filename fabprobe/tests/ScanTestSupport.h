#pragma once
// Shared by the scan and system-block tests: drives with seeded bad blocks, the settings the
// scans read, and the simulation's own bad blocks laid out as a BlockStatusTable.
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fabprobe/FabprobeLayout.h"
#include "frame/LittleEndian.h"
#include "simdrive/FlashPart.h"
#include "steps/BadBlockTables.h"

namespace fabprobe::test {

// 4 channels x 2 CEs x 2 dies x 4 planes x 64 blocks; one block in ten factory-marked bad and
// one erase in twenty turning a block bad.
inline constexpr const char* kSeededPart = R"(
[FlashPart.Seeded]
Channels=4
CesPerChannel=2
DiesPerCe=2
PlanesPerDie=4
BlocksPerPlane=64
PagesPerBlock=16
PageDataBytes=4096
SpareBytes=256
FlashId=2C A4 64 32 AA 04
FactoryBadPerThousand=100
GrownBadPerMillionErases=50000
)";
inline constexpr std::uint32_t kSeededBlocks = 64;
inline constexpr std::uint32_t kSeededPlanes = 4;

inline std::vector<std::uint8_t> ScanSettings(std::uint16_t orgPerPart, std::uint16_t erasePerPart,
                                              std::uint32_t blocksPerDie = kSeededBlocks * kSeededPlanes,
                                              std::uint32_t planes = kSeededPlanes) {
    std::vector<std::uint8_t> table(2048, 0);
    const auto set = [&](std::size_t word, std::uint32_t value) { WriteLe32(table.data() + 4 * word, value); };
    set(13, erasePerPart);
    set(15, orgPerPart);
    set(135, 4);     // page KB
    set(138, 16);    // pages per block
    set(139, blocksPerDie);
    set(142, planes);
    return table;
}

inline void SetWord(std::vector<std::uint8_t>& table, std::size_t word, std::uint32_t value) {
    WriteLe32(table.data() + 4 * word, value);
}

inline std::vector<std::uint8_t> TableOf(const std::vector<simdrive::PhysicalAddress>& blocks) {
    std::vector<std::uint8_t> table(kStatusTableBytes, 0);
    for (const auto& a : blocks)
        table[static_cast<std::size_t>(a.block) * kStatusEntryBytes + static_cast<std::size_t>(a.channel * 16 + a.ce * 4 + a.plane)] |=
            static_cast<std::uint8_t>(1u << a.die);
    return table;
}

}  // namespace fabprobe::test
