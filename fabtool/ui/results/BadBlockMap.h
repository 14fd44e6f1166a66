#pragma once
// The bad-block window's counting and print-out: the total bad-block status table of a drive's
// first information block (64 bytes per FBlock: CH 0..3, CE 0..3, plane 0..3, one bit per die)
// counted per channel, CE and plane.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fabtool {

struct BadBlockCounts {
    // counts[CH][CE][plane]
    std::array<std::array<std::array<std::int32_t, 4>, 4>, 4> counts{};
    int planes = 0;  // planes printed: the parameter page's count, at most the table's four
};

// Counts the status table as the parameter page (the drive information's first bytes) lays it
// out. Empty when the page is too short to hold the FBlock count or the table is shorter than
// that many FBlocks. The table has four plane bytes per CH/CE and eight die bits per byte; a
// page that claims more planes or dies is counted over those only.
std::optional<BadBlockCounts> CountBadBlocks(std::span<const std::uint8_t> parameterPage,
                                             std::span<const std::uint8_t> statusTable);

// The window's lines: the total table, one table per plane, and the closing line.
std::vector<std::string> BadBlockMapLines(const BadBlockCounts& counts);

// "Disk%d:%dMB %s" up to 1,000,000,000 bytes, "Disk%d:%dGB %s" above.
std::string BadInfoDiskText(int portIndex, std::uint64_t capacitySectors, std::string_view modelName);

}  // namespace fabtool
