#pragma once
// The standard NVMe firmware update as the final firmware answers it: Firmware Image Download
// (0x11) pieces gathered by their offset, Firmware Commit (0x10) activating what arrived.
#include <span>

#include "DriveCore.h"

namespace simdrive {

namespace opcode {
inline constexpr std::uint8_t kFirmwareCommit = 0x10;
inline constexpr std::uint8_t kFirmwareImageDownload = 0x11;
}  // namespace opcode

// With the drive's lock held; the opcode is one of the two above.
Completion RunFirmwareUpdate(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data);

}  // namespace simdrive
