#pragma once
// The report block (PtestStatus) the program hands to every library export that takes one.
// The library bounds its log text by the size the block states in bytes 8..11 (0 there means
// its default of 1,024,000 bytes), so every block states its real size, and states it again
// whenever it is cleared.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fabtool::engine {

inline constexpr std::size_t kReportBlockBytes = 1024000;
inline constexpr std::size_t kLargestReportBlockBytes = 0xFFFFFFFFu;  // what bytes 8..11 can state

// Writes size (little-endian, 32 bits) into bytes 8..11. size must be at least 12 and at most
// kLargestReportBlockBytes.
void StateReportBlockSize(std::uint8_t* block, std::size_t size);
// Zeroes the block and states its size.
void ClearReportBlock(std::uint8_t* block, std::size_t size);
// The size bytes 8..11 state.
std::uint32_t StatedReportBlockSize(const std::uint8_t* block);

// A zeroed block of its own, for the calls outside a port's run (drive scan, open and close,
// the export set).
class ReportBlock {
public:
    explicit ReportBlock(std::size_t size = kReportBlockBytes);
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void Clear() { ClearReportBlock(bytes_.data(), bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fabtool::engine
