#pragma once
// The MP-information record straight on the flash: read and written through the device
// object's physical page commands (without the library), and the read-back compares of the
// normal run, which check that the record and the information block reached the flash as
// written. The compares are declared with the other shared steps (FlowSteps.h).
#include <cstddef>
#include <cstdint>
#include <span>

#include "FlowContext.h"

namespace fabtool {
class VX4807;
}

namespace fabtool::engine {

inline constexpr std::uint8_t kCompareSubDriveInfo = 0x25;
inline constexpr std::uint8_t kCompareSubAllocate = 0x18;
inline constexpr std::uint8_t kCompareSubPageRead = 0x45;
inline constexpr std::uint8_t kCompareSubMpInfo = 0x46;
inline constexpr std::uint8_t kCompareSubInfoBlock = 0x47;

// Page 0 of the MP-information block into out (its first 8,192 bytes, or fewer for a shorter
// out); false when the drive information carries no parameter table or the page read failed.
bool ReadMpInfoByDevice(VX4807& device, std::span<std::uint8_t> out);

// Erases the MP-information block of the drive information's byte 34 and writes the 8,192-byte
// record to each of its pages (bytes 72..73) with the MP-information spare tag. False when the
// table cannot place or hold the record, or a command failed.
bool WriteMpInfoByDevice(FlowContext& context, VX4807& device, std::span<const std::uint8_t> driveInfo,
                         std::span<const std::uint8_t> mpInfo);

}  // namespace fabtool::engine
