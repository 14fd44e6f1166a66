#pragma once
// The eight system blocks (two information-block copies, the MP-information block, five
// index-block candidates) and the boundary FBlock behind them. Each candidate is proven on the
// drive by an erase, sixteen page programs and the drive's checksum before it is taken; one
// that fails is marked bad in the total status table.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kSysBlockError = 0x22;

namespace sysblocksub {
inline constexpr std::uint8_t kProgramFailed = 1;
inline constexpr std::uint8_t kEraseFailed = 4;
inline constexpr std::uint8_t kCheckSumReadFailed = 8;
inline constexpr std::uint8_t kCheckSumDiffers = 9;
}  // namespace sysblocksub

// Candidate indices run 0..254 (one byte in the ParamTable).
inline constexpr std::uint16_t kSysBlockCandidates = 255;

// 1 when the candidate block holds what was programmed into it.
std::uint8_t PtestVerifySysBlk(DriveRef drive, const std::uint8_t* paramTable, std::uint16_t index, LogCtx* ctx);

// driveSetting and the table's sector count are not read; total is the 4096-FBlock total table.
std::uint8_t PtestSetSystemBlockAndBoundaryBlock(DriveRef drive, std::uint8_t* driveSetting, std::uint8_t* paramTable,
                                                 std::uint8_t* total, std::uint32_t totalSectors, LogCtx* ctx);

}  // namespace fabprobe
