#pragma once
// Resetting the controller's CPU restarts the drive's firmware. Depending on what the maker
// library says of the device, the host driver is stopped, the slot optionally power-cycled,
// and the driver restarted with a bus change before the firmware's debug information is read.
// Every wait goes through the clock.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

// Flags byte, sent whole to the firmware; the library reads bits 0..2.
namespace resetflags {
inline constexpr std::uint8_t kShortWait = 0x01;    // 3,000 ms instead of 6,000 ms
inline constexpr std::uint8_t kLongWait = 0x02;     // 30,000 ms, whatever bit 0 says
inline constexpr std::uint8_t kPowerCycle = 0x04;   // switch the slot off and on
}  // namespace resetflags

// Device attribute bits the flow tests, in this order.
namespace resetattribute {
inline constexpr std::uint32_t kNoRestart = 1u << 4;
inline constexpr std::uint32_t kSelfRecovering = 1u << 29;
inline constexpr std::uint32_t kRestartDriver = 1u << 30;
}  // namespace resetattribute

inline constexpr std::uint32_t kPowerBoardWaitMs = 2000;

std::uint32_t ResetRestartWaitMs(std::uint8_t flags);

// 1 done (with the debug read), 0 failed, 2 no command block.
std::uint8_t nonDataVendorCmdResetCpu(DriveRef drive, std::uint8_t flags, std::uint8_t* dbg, std::uint32_t dn,
                                      LogCtx* ctx);

}  // namespace fabprobe
