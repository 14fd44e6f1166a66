#pragma once
// Small pieces the device-command flows share: the controller's run mode as its flash-id block
// reports it, and fixed-width texts of the drive's answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "NvmeController.h"

namespace fabtool::engine::deviceflows {

inline constexpr int kNoRunMode = -1;

// Byte 4 of the flash-id block, or kNoRunMode when the block cannot be read.
inline int ReadRunMode(VX4810QT& device) {
    std::array<std::uint8_t, flashid::kBytes> block{};
    if (device.ReadFlashId(block, 0) != kVendorOk) return kNoRunMode;
    return block[flashid::kRunModeAt];
}

// At most width bytes from at, up to the first zero (as "%.*s" prints a field).
inline std::string FieldText(std::span<const std::uint8_t> data, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && at + i < data.size() && data[at + i] != 0; ++i)
        text.push_back(static_cast<char>(data[at + i]));
    return text;
}

inline std::uint16_t Le16(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

inline std::uint32_t Le32(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

}  // namespace fabtool::engine::deviceflows
