#pragma once
// The bad-block window's read of a drive: the total bad-block status table from the pages of
// its first information block, and what the window then shows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fabtool {

class VX4807;

inline constexpr std::size_t kBadBlockTableBytes = 0x80000;


// The status table read into a zeroed buffer of outputLength bytes; empty when the read failed
// (no device, no parameter table, a page range that runs backwards or does not fit, a page
// flagged with an ECC failure).
std::optional<std::vector<std::uint8_t>> ReadBadBlockBitmap(VX4807* device, std::size_t outputLength);

struct BadBlockWindowContent {
    bool mpispFileRead = false;  // the window is filled only after "MPISP4810.bin" read back whole
    std::string diskInfo;        // LB_DiskInfo
    std::vector<std::string> lines;  // MM_BadInfo
};
// What the window shows for a port's drive while no run is going. A table that could not be
// read counts as no bad blocks; it is never counted from stale memory.
BadBlockWindowContent ReadBadBlockWindow(VX4807& device, int portIndex, const std::filesystem::path& toolFolder);

}  // namespace fabtool
