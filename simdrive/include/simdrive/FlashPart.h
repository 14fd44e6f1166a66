#pragma once
// A flash part as the simulation builds its array from it, and a physical address on it.
#include <array>
#include <cstdint>
#include <string>

#include "platform/Expected.h"

namespace simdrive {

// The command blocks carry channel and CE in four bits each and the flash-id block has one
// slot per (channel, CE) of a 4 x 4 grid, so those two stop at 4.
inline constexpr int kMaxChannels = 4;
inline constexpr int kMaxCesPerChannel = 4;
inline constexpr int kMaxDiesPerCe = 8;
inline constexpr int kMaxPlanesPerDie = 8;

struct FlashGeometry {
    int channels = 4;
    int cesPerChannel = 2;
    int diesPerCe = 1;
    int planesPerDie = 2;
    int blocksPerPlane = 1024;
    int pagesPerBlock = 384;
    int pageDataBytes = 16384;   // whole sectors
    int spareBytes = 2048;       // the flash's own spare area; the host sees one spare sector

    int DataSectorsPerPage() const { return pageDataBytes / 512; }
};

struct FlashPart {
    std::string name;
    FlashGeometry geometry;
    std::array<std::uint8_t, 8> flashId{};  // what every populated CE answers to the id read
    // Seeded rates: factory bad blocks per thousand, grown bad blocks per million erases and
    // per million programs.
    std::uint32_t factoryBadPerThousand = 0;
    std::uint32_t grownBadPerMillionErases = 0;
    std::uint32_t grownBadPerMillionPrograms = 0;
};

// Empty when the geometry is one the command set can address; else the reason.
std::string ValidateGeometry(const FlashGeometry& geometry);

struct PhysicalAddress {
    int channel = 0;
    int ce = 0;
    int die = 0;
    int plane = 0;
    int block = 0;
    int page = 0;
};

}  // namespace simdrive
