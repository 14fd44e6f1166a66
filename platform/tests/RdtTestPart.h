#pragma once
// The small flash part the RDT tests put behind a simulated drive (2 channels x 1 CE x 1 die x
// 2 planes of 64 blocks, 16 pages of 16 KB), and the drive-setting table the program builds for
// it: flash type 13, its id and geometry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fabtest {

inline constexpr const char* kRdtTestPart =
    "[FlashPart.Rdt]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=64\n"
    "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n";

// Fills the table (at least 576 bytes: 144 little-endian words) for the part above.
inline void FillRdtTestPartSettings(std::span<std::uint8_t> table) {
    std::fill(table.begin(), table.end(), std::uint8_t{0});
    auto set = [&](std::size_t word, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) table[4 * word + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::uint8_t id[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    for (std::size_t i = 0; i < 6; ++i) set(128 + i, id[i]);
    set(0, 400);
    set(4, 0x80000000u);
    set(29, 13);
    set(134, 4);
    set(135, 16);
    set(136, 1024);
    set(138, 16);
    set(139, 128);
    set(141, 128);
    set(142, 2);
    set(143, 1);
}

}  // namespace fabtest
