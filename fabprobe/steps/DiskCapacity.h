#pragma once
// The drive's capacity and the budget of its FBlocks: system, static SLC, later-bad, Type2,
// data and spare blocks. No device command is sent.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kCapacityErrorCode = 0x0D;

std::uint8_t PtestSetDiskCapacity(DriveRef drive, std::uint8_t* driveSettingTable, std::uint8_t* paramTable,
                                  std::uint8_t* notRead1, std::uint32_t notRead2, LogCtx* ctx);

// The largest entry of the flash type's IDEMA ladder strictly below limit; 0 when none is.
std::uint32_t LadderCapacityBelow(std::uint8_t flashType, std::uint64_t limit);

}  // namespace fabprobe
