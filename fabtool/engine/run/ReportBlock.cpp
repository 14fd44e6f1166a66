/*
 * Keeps a report block's stated size in step with its storage: construction and clearing both zero
 * the bytes first and write the size field last.
 */
#include "ReportBlock.h"

#include <algorithm>

namespace fabtool::engine {

namespace {
constexpr std::size_t kSizeAt = 8;
}

void StateReportBlockSize(std::uint8_t* block, std::size_t size) {
    const auto stated = static_cast<std::uint32_t>(std::min(size, kLargestReportBlockBytes));
    // Lowest byte first: 1,024,000 is 0x000FA000, so bytes 8..11 become 00 A0 0F 00.
    for (std::size_t i = 0; i < 4; ++i) block[kSizeAt + i] = static_cast<std::uint8_t>(stated >> (8 * i));
}

void ClearReportBlock(std::uint8_t* block, std::size_t size) {
    std::fill_n(block, size, std::uint8_t{0});
    StateReportBlockSize(block, size);
}

std::uint32_t StatedReportBlockSize(const std::uint8_t* block) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(block[kSizeAt + i]) << (8 * i);
    return value;
}

ReportBlock::ReportBlock(std::size_t size) : bytes_(size, 0) { StateReportBlockSize(bytes_.data(), size); }

}  // namespace fabtool::engine
