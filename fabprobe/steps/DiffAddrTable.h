#pragma once
// Differential address tables: FBlocks with a few bad plane-blocks are made whole again with
// good plane-blocks lent by other partly bad FBlocks. The packed image travels to the drive
// firmware inside the information block.
#include <cstddef>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"

namespace fabprobe {

inline constexpr std::uint8_t kDiffErrorCode = 0x0F;

// Layout of the TotalDiffAddrTable image.
namespace diffimage {
inline constexpr std::size_t kTablesEnd = 0x4800;        // DiffOffset + Type tables + Type2 list
inline constexpr std::size_t kType2List = 0x4780;        // 64 FBlocks
inline constexpr std::size_t kType2ListEntries = 64;
inline constexpr std::size_t kRtPool = 0x8000;
inline constexpr std::size_t kRtPoolMaxBytes = 0x8000;
inline constexpr std::size_t kImageBytes = 0x10000;      // the program's image buffer
inline constexpr std::size_t kFullTableBytes = 0x20000;  // the program's full-table buffer
inline constexpr std::uint16_t kNoBlock = 0xFFFF;
inline constexpr std::uint16_t kType2Flag = 0x8000;
}  // namespace diffimage

// Entries of the DiffOffset part for an FBlock count N and S positions per FBlock.
std::uint16_t DiffOffsetCount(std::uint16_t fblocks, std::uint8_t positions);

// The image and the full table must have the program's sizes (kImageBytes, kFullTableBytes);
// nothing is written past them. The report is the caller's block (null: no log).
std::uint8_t PtestGenDiffAddrTable(DriveRef drive, std::uint8_t* driveSettingTable, std::uint8_t* paramTable,
                                   const std::uint8_t* totalStatus, std::uint8_t* bitmap,
                                   std::uint8_t* fullTable, std::uint8_t* image, std::uint8_t* report);

}  // namespace fabprobe
