/*
 * Counts the set bits of a drive's bad-block status table per channel, CE and plane, and turns the
 * counts into fixed-width text. CountBadBlocks clamps the plane count it stores, and
 * BadBlockMapLines relies on that clamp to stay inside the four-plane array. BadInfoDiskText is
 * separate and only formats the drive's caption.
 */
#include "BadBlockMap.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace fabtool {
namespace {

// Two bytes, low byte first: 0x03 at 50 and 0x01 at 51 give 0x0103 = 259 FBlocks.
constexpr std::size_t kFBlockCountOffset = 50;
constexpr std::size_t kPlanesOffset = 19;
constexpr std::size_t kDiesOffset = 23;
constexpr std::size_t kBytesPerFBlock = 64;

std::string Format(const char* format, int a, int b = 0, int c = 0, int d = 0, int e = 0) {
    char line[64];
    std::snprintf(line, sizeof line, format, a, b, c, d, e);
    return line;
}

}  // namespace

std::optional<BadBlockCounts> CountBadBlocks(std::span<const std::uint8_t> parameterPage,
                                             std::span<const std::uint8_t> statusTable) {
    // This one check also covers the plane and die bytes, whose offsets lie below the count's.
    if (parameterPage.size() < kFBlockCountOffset + 2) return std::nullopt;
    const std::size_t fblocks =
        static_cast<std::size_t>(parameterPage[kFBlockCountOffset] | parameterPage[kFBlockCountOffset + 1] << 8);
    if (fblocks * kBytesPerFBlock > statusTable.size()) return std::nullopt;
    BadBlockCounts result;
    result.planes = std::min<int>(parameterPage[kPlanesOffset], 4);
    const int dies = std::min<int>(parameterPage[kDiesOffset], 8);
    // Two dies give mask 0x03, so an entry byte of 0xFC adds nothing. Eight dies give 0xFF, and
    // zero dies give 0, which leaves each count at zero.
    const unsigned dieMask = (1u << dies) - 1u;
    for (std::size_t fblock = 0; fblock < fblocks; ++fblock) {
        const std::uint8_t* entry = &statusTable[fblock * kBytesPerFBlock];
        // The loops visit all four planes whatever the page claims; the plane limit applies at
        // printing. CH2 CE1 plane 1 sits at byte 2*16 + 1*4 + 1 = 37 of the entry.
        for (int ch = 0; ch < 4; ++ch)
            for (int ce = 0; ce < 4; ++ce)
                for (int plane = 0; plane < 4; ++plane)
                    result.counts[ch][ce][plane] += std::popcount(entry[ch * 16 + ce * 4 + plane] & dieMask);
    }
    return result;
}

std::vector<std::string> BadBlockMapLines(const BadBlockCounts& counts) {
    std::vector<std::string> lines;
    lines.push_back("----------  Total  -----------");
    lines.push_back("       CH0   CH1   CH2   CH3");
    for (int ce = 0; ce < 4; ++ce) {
        std::string line = Format("CE%d   ", ce);
        for (int ch = 0; ch < 4; ++ch) {
            // The total covers the printed planes only, so it agrees with the plane tables below
            // it.
            int sum = 0;
            for (int plane = 0; plane < counts.planes; ++plane) sum += counts.counts[ch][ce][plane];
            line += Format("%4d  ", sum);
        }
        lines.push_back(line);
    }
    for (int plane = 0; plane < counts.planes; ++plane) {
        lines.push_back(Format("---------  Plane%d  ----------", plane));
        lines.push_back("       CH0   CH1   CH2   CH3");
        for (int ce = 0; ce < 4; ++ce)
            lines.push_back(Format("CE%d   %4d  %4d  %4d  %4d", ce, counts.counts[0][ce][plane],
                                   counts.counts[1][ce][plane], counts.counts[2][ce][plane],
                                   counts.counts[3][ce][plane]));
    }
    lines.push_back("------------------------------");
    return lines;
}

std::string BadInfoDiskText(int portIndex, std::uint64_t capacitySectors, std::string_view modelName) {
    const std::uint64_t bytes = capacitySectors * 512;
    const bool megabytes = bytes <= 1'000'000'000ull;
    // The division truncates: 1953125 sectors are exactly 1,000,000,000 bytes and print as 1000MB,
    // one sector more prints as 1GB.
    const unsigned long long amount = megabytes ? bytes / 1'000'000ull : bytes / 1'000'000'000ull;
    char text[160];
    // A string_view need not end in a NUL, so its length is passed as the precision; the cap of 64
    // keeps the line within the buffer.
    std::snprintf(text, sizeof text, megabytes ? "Disk%d:%lluMB %.*s" : "Disk%d:%lluGB %.*s", portIndex, amount,
                  static_cast<int>(std::min<std::size_t>(modelName.size(), 64)), modelName.data());
    return text;
}

}  // namespace fabtool
