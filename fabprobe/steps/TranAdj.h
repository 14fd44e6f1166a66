#pragma once
// Training of the flash interface's delay line (DLL): the drive sweeps the 16 settings on every
// channel, CE and die, once for reading and once for programming; per channel the centre of the
// window of settings on the lowest acceptable error level becomes the channel's DLL.
#include <array>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kTranAdjErrorCode = 0x0C;
inline constexpr std::uint32_t kTranAdjWindowSectors = 5;
inline constexpr std::size_t kTrainingTableBytes = 2048;
inline constexpr std::uint16_t kTranAdjClock = 325;
// The DLL value that sweep position p stands for.
inline constexpr std::array<std::uint8_t, 16> kDllOfPosition = {15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr std::uint8_t kNoLevel = 0xFF;

// Training table: byte position x 128 + channel x 32 + CE x 8 + die, from the window buffer's
// byte channel x 512 + CE x 128 + die x 16 + position.
void tranAdjUnpackResult(const std::uint8_t* window, std::uint8_t* table);

// The error levels and windows of one channel; the ways are (CE, die) pairs by the ParamTable.
struct TranAdjChannel {
    const std::uint8_t* table;       // the training table
    const std::uint8_t* paramTable;
    std::uint8_t channel;            // physical, indexes the table directly
};
std::uint8_t tranAdjFindNextLevel(const TranAdjChannel& c, std::uint8_t level, bool first);
// Sum over the channel's ways of what their entries at position p exceed the level by; a
// 32-bit sum, so many ways never wrap around to an accepted 0.
std::uint32_t tranAdjSumExcess(const TranAdjChannel& c, std::uint8_t level, std::uint8_t position);

struct TranAdjWindow {
    std::uint8_t level = kNoLevel;   // kNoLevel: no window at or below the limit
    std::uint8_t min = 0xFF;
    std::uint8_t max = 0;
};
TranAdjWindow FindTranAdjWindow(const TranAdjChannel& c, std::uint8_t limit);

// report: the caller's PtestStatus; the step makes its own log context over it.
std::uint8_t PtestTranAdj(DriveRef drive, std::uint8_t* window, std::uint32_t sectors, std::uint8_t* paramTable,
                          std::uint8_t* driveSettingTable, std::uint8_t* report);

}  // namespace fabprobe
