#pragma once
// The two scans that fill a BlockStatusTable from the drive, part by part: the original scan
// (factory-marked bad blocks) and the erase scan (blocks that do not erase). Each part is one
// set-up command and one data-in command whose debug information says whether its 64-byte
// entries may be taken.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kOrgScanError = 0x30;
inline constexpr std::uint8_t kEraseScanError = 0x32;

// The sub codes both scans record with their own code.
namespace scansub {
inline constexpr std::uint8_t kTimeout = 1;        // debug status 0xE0
inline constexpr std::uint8_t kAddressOver = 2;    // debug status 0xFE
inline constexpr std::uint8_t kAddressError = 3;   // debug status 0xFF
// The part's entries cannot be taken: the drive did not mark them valid, its debug information
// is not its own, or one of the part's commands failed.
inline constexpr std::uint8_t kPartNotValid = 4;
inline constexpr std::uint8_t kTooManyFBlocks = 5; // more FBlocks per die than a table holds
inline constexpr std::uint8_t kReferenceFailed = 6; // erase scan: the reference entries were not taken
}  // namespace scansub

// The 512-byte parameter sector of the original scan's part [first, last]: the part, the scan
// mode and, in read-page mode, the pages and columns whose marks the firmware reads.
void FillScanOrgBadBlockParam(std::uint8_t* sector, std::uint8_t* driveSetting, std::uint16_t first,
                              std::uint16_t last);

// driveSetting: the 2048-byte DriveSettingTable; org and the erase table: full 4096-FBlock
// tables. The sector counts of the status tables are not read.
std::uint8_t PtestGetBlockStatus(DriveRef drive, std::uint8_t* driveSetting, std::uint8_t* org,
                                 std::uint32_t orgSectors, LogCtx* ctx);
// reference (referenceSectors x 512 bytes, normally the total table) is sent part by part.
std::uint8_t PtestEraseAll(DriveRef drive, std::uint8_t* erase, std::uint32_t eraseSectors,
                           const std::uint8_t* reference, std::uint32_t referenceSectors,
                           std::uint8_t* driveSetting, LogCtx* ctx);

}  // namespace fabprobe
