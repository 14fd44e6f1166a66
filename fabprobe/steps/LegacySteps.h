#pragma once
// The production-test steps that work over the legacy mailbox protocol on a drive handle: the
// diagnostic ISP load, the system-index rebuild, the MP-info read and its checked write-back,
// and the program-all dummy step.
#include <cstdint>

#include "commands/LegacyProtocol.h"
#include "frame/Report.h"

namespace fabprobe {

// The DgISP image: 6 code sectors loaded at controller RAM 0xF400, then a sector whose first
// 16 bytes are the code tag of the ISP it was built for.
inline constexpr std::uint32_t kDgIspAddress = 0xF400;
inline constexpr std::uint16_t kDgIspCodeSectors = 6;
inline constexpr std::size_t kDgIspCodeBytes = 3072;
inline constexpr std::size_t kDgIspTagAt = 3072;
inline constexpr std::uint8_t kDgIspImageSectors = 7;

// Loads and verifies the DgISP while the drive runs its ISP; 1 also when it runs another
// firmware (nothing is loaded then). Failures: code 0x28.
std::uint8_t PtestLoadDgISP(DriveHandle* handle, const std::uint8_t* image, std::uint8_t imageSectors, LogCtx* ctx);
// Finds the newest system blocks below the boundary, rewrites ParamTable bytes 32..39 and
// hands the table's first sector to the controller. Failures: code 0x29.
std::uint8_t PtestRebuildSysIndex(DriveHandle* handle, std::uint8_t* paramTable, LogCtx* ctx);

inline constexpr std::size_t kMpInfoRecordBytes = 8192;
inline constexpr std::uint16_t kMpInfoPageSectors = 17;   // the record's 16 sectors and the spare sector
inline constexpr std::size_t kMpInfoPageBytes = 8704;
// Reads page 0 of the MP-info block into out (8,704 bytes); a page without a record comes back
// as zeros with "N0 MPINFO" at the start. Failure (code 0x20): the page could not be read.
std::uint8_t PtestReadMPInfo(DriveHandle* handle, std::uint8_t* out, const std::uint8_t* paramTable, LogCtx* ctx);
// Lets the drive write its MP-info block and reads it back, at most four rounds, each loading
// the flash-writing DgISP and then the flash-reading one. The record is never sent: it is the
// reference for the read-back. 1 when the read-back equals it; code 0x36 otherwise.
std::uint8_t WriteMPInfoEx(DriveHandle* handle, const std::uint8_t* readImage, const std::uint8_t* writeImage,
                           const std::uint8_t* record, const std::uint8_t* paramTable, LogCtx* ctx);

// Programs dummy data into FBlocks 0..4095 part by part (fblocksPerPart FBlocks each), backing
// up the slice of the total block-status table before each part and appending each part's
// result data to out. Failures: codes 0x06 and 0x31.
std::uint8_t PtestProgramDummyAll(DriveHandle* handle, const std::uint8_t* paramTable, const std::uint8_t* mode3Buffer,
                                  const std::uint8_t* totalStatus, std::uint8_t* out, std::uint16_t word3,
                                  std::uint16_t word4, std::uint8_t mode, LogCtx* ctx, std::uint16_t fblocksPerPart);

}  // namespace fabprobe
