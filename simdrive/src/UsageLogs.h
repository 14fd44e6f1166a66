#pragma once
// What the firmware from the system blocks reports about the drive's use: the health log page
// (log 2), the maker's log page 0xC6, and the global erase-count table the vendor read 0x53
// answers. All are derived from the drive's own state (the flash array's erase counts and bad
// blocks, the namespace traffic), so they agree with what the scans and the run did.
#include <cstdint>
#include <optional>
#include <span>

#include "simdrive/FlashPart.h"

namespace simdrive {

class DriveCore;

// The erase-count table: one 16-bit entry per FBlock, in FBlock order, as many as fit in out.
// FBlock b is block b of every populated channel, CE, die and plane; its entry is the highest
// erase count among them, or 0xFFFF when one of them is bad or the flash has no block b.
void FillEraseCountTable(const DriveCore& drive, std::span<std::uint8_t> out);

// The log pages by identifier; false for a page the firmware does not keep.
bool FillLogPage(const DriveCore& drive, std::uint8_t logId, std::span<std::uint8_t> out);

// The MP-information record on page 0 of the MP-information block (parameter-table byte 34), as
// the run's MP-information write left it. False when the table cannot place the block or the
// page is not written.
// Where page 0 of the MP-information block lies (parameter-table byte 34, a flat system-block
// index); nothing while the drive has no parameter table that places it.
std::optional<PhysicalAddress> MpInfoBlockAddress(const DriveCore& drive);

bool ReadMpInfoBlockPage(const DriveCore& drive, std::span<std::uint8_t> out);

}  // namespace simdrive
