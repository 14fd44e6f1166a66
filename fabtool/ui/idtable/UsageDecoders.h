#pragma once
// The drive's usage data as rows of the ID Table page: the SMART / Health Information log page
// (log 2, 512 bytes), the maker's log page 0xC6 (1,024 bytes, ten 64-bit counters) and the
// controller's global erase-count table (one 16-bit entry per block, 8,192 bytes).
#include <cstdint>
#include <span>

#include "IdTableRows.h"

namespace fabtool::idtable {

inline constexpr std::size_t kHealthLogBytes = 512;
inline constexpr std::size_t kC6PageBytes = 1024;
inline constexpr std::size_t kEraseCountBytes = 8192;
inline constexpr std::size_t kEraseCountEntries = kEraseCountBytes / 2;

void SmartDataPrint(std::span<const std::uint8_t, kHealthLogBytes> log, IdTableRows& rows);
void C6PageDataPrint(std::span<const std::uint8_t, kC6PageBytes> page, IdTableRows& rows);
// One row per block, at most as many as the table holds: a block count from the drive is
// outside input and never reads past the table.
void EraseCountPrint(std::span<const std::uint8_t> table, std::uint16_t blockCount, IdTableRows& rows);

}  // namespace fabtool::idtable
