#pragma once
// Summaries of the block status tables, built without any device command: the total table and
// the bad-block bitmap, the per-position bad counts, and a statistics log.
#include <cstddef>
#include <cstdint>

#include "frame/Report.h"

namespace fabprobe {

// BlockStatusTable: 64 bytes per FBlock for 4096 FBlocks; byte channel x 16 + CE x 4 + plane of
// an FBlock's entry has bit d set when die d's block there is bad.
inline constexpr std::size_t kStatusEntryBytes = 64;
inline constexpr std::size_t kStatusTableFBlocks = 4096;
inline constexpr std::size_t kStatusTableBytes = kStatusEntryBytes * kStatusTableFBlocks;

// BadBlockBitMap: one bit per FBlock (LSB first), then the tag.
inline constexpr std::size_t kBitMapBytes = 528;
inline constexpr std::size_t kBitMapTag = 512;
// BadBlockCntInfo: 512 8-bit counters, AllBadCnt, bad FBlocks, then the tag.
inline constexpr std::size_t kBadCntBytes = 528;
inline constexpr std::size_t kBadCntAll = 512;
inline constexpr std::size_t kBadCntFBlocks = 514;
inline constexpr std::size_t kBadCntTag = 516;

std::uint8_t PtestGenBadBlockBitMap(std::uint8_t* paramTable, const std::uint8_t* org, std::uint32_t orgSize,
                                    const std::uint8_t* erase, std::uint32_t eraseSize,
                                    const std::uint8_t* program, std::uint32_t programSize,
                                    std::uint8_t* total, std::uint32_t totalSize, std::uint8_t* bitmap,
                                    std::uint32_t bitmapSize, LogCtx* ctx);
std::uint8_t GetBadBlockCnt(const std::uint8_t* statusTable, std::uint32_t sectors, std::uint8_t* badCnt,
                            std::uint32_t badCntSize, LogCtx* ctx);
// Statistics of a CeMaskBlockStatus table (128 bytes per FBlock) into the report's log.
std::uint8_t PtestAnalysisBadBlock(const std::uint8_t* paramTable, const std::uint8_t* ceMaskTable,
                                   std::uint8_t* report);

}  // namespace fabprobe
