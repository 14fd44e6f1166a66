#pragma once
// The reliability-test (RDT) result record as the RDT firmware keeps it in its two save blocks
// (main and backup), the search that finds those blocks, writing a record back into them, and
// the report check that reads, logs and judges a drive's record.
//
// The record (RdtResult, 0x28000 bytes, little-endian) begins with "RDT@", the finished flag
// (byte 8 = 1), the highest temperature, the firmware's result code and the two save-block
// addresses (RDTSaveBlockAddrInfo, bytes 16..31); its failure table starts at 0x8000.
#include <cstddef>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

namespace rdtrecord {
inline constexpr std::size_t kBytes = 0x28000;
inline constexpr std::size_t kTag = 0;                 // "RDT@"
inline constexpr std::size_t kFinished = 8;            // 1 = complete
inline constexpr std::size_t kTemperatureMax = 9;
inline constexpr std::size_t kErrorCode = 10;          // u16, 0 = pass
inline constexpr std::size_t kSaveBlockInfo = 16;      // main record, then backup record
inline constexpr std::size_t kMainRecord = 16;
inline constexpr std::size_t kBackupRecord = 24;
inline constexpr std::size_t kTotalFailCnt = 32;       // u16, entries of the failure table
inline constexpr std::size_t kEraseFailCnt = 34;
inline constexpr std::size_t kProgramFailCnt = 36;
inline constexpr std::size_t kReadFailCnt = 38;
inline constexpr std::size_t kMaxEccTable = 48;        // byte 48 + CE x 16 + CH x 4 + die
inline constexpr std::size_t kFailTable = 0x8000;      // RDT_TimeOut_Bad
inline constexpr std::size_t kFailEntryBytes = 32;
inline constexpr std::size_t kFailTableEntries = (kBytes - kFailTable) / kFailEntryBytes;   // 4096
inline constexpr std::size_t kHeaderChunk = 0x4000;    // what pages 0 and 1 carry on large pages
}  // namespace rdtrecord

// One save-block address (RdtSaveBlockAddr, 8 bytes).
struct RdtSaveBlockAddr {
    std::uint8_t ch = 0;
    std::uint8_t ce = 0;
    std::uint8_t die = 0;
    std::uint8_t plane = 0;
    std::uint16_t blkAddr = 0;
    std::uint8_t saveCnt = 0;     // 0 = no copy saved
    std::uint8_t intlvAddr = 0;   // carried and logged only

    static RdtSaveBlockAddr From(const std::uint8_t* p);
    void To(std::uint8_t* p) const;
};
inline constexpr std::size_t kRdtSaveBlockInfoBytes = 16;

// The record bytes that page p of a save block carries, for pages of S data sectors. With
// pages of 16 KB or more, pages 0 and 1 carry 16 KB each and the failure table follows in
// whole pages from page 2 (the RDT firmware's layout); with smaller pages the record runs
// through whole pages. length 0 = the page carries nothing of the record.
struct RdtPageChunk {
    std::size_t offset = 0;
    std::size_t length = 0;
};
RdtPageChunk RdtChunkOfPage(std::uint8_t sectorsPerPage, std::uint32_t page, std::size_t recordBytes);
// Pages that hold recordBytes of a record.
std::uint32_t RdtPagesFor(std::uint8_t sectorsPerPage, std::size_t recordBytes);

// Whether an address lies inside the flash the parameter table describes (channel and CE maps,
// dies, planes, FBlocks) and inside a block-status table, so that it may be erased,
// programmed and marked.
bool RdtSaveBlockInFlash(const std::uint8_t* paramTable, const RdtSaveBlockAddr& block);

// Marks (set) or unmarks a block in a BlockStatusTable: bit Die of byte
// BlkAddr x 64 + CH x 16 + CE x 4 + Plane. False, and nothing changed, for a block outside the
// table (FBlock 4096 or more, CH, CE or plane above 3, die above 7).
bool MarkRdtBlock(std::uint8_t* blockStatus, std::uint16_t blkAddr, std::uint8_t ch, std::uint8_t ce,
                  std::uint8_t die, std::uint8_t plane, bool set);

// Finds the two save blocks by reading page 0 of FBlocks 0 to 7 at every enabled position.
// info: 16 bytes, main record then backup record; only the SaveCnt bytes are cleared on entry.
// 1 when both records were found; records no failure code.
std::uint8_t PtestSearchRdtResult(DriveRef drive, const std::uint8_t* paramTable, std::uint8_t* info, LogCtx* ctx);

// Erases the main and the backup save block the image names and programs the image into both.
std::uint8_t PtestProgRdtResultBack(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors,
                                    const std::uint8_t* paramTable, LogCtx* ctx);
std::uint8_t PtestSaveOriRdtResult(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                                   std::uint32_t sectors, std::uint8_t* blockStatus, LogCtx* ctx);
std::uint8_t PtestSaveRdtResult(DriveRef drive, const std::uint8_t* infoBlock, std::uint8_t* blockStatus,
                                LogCtx* ctx);

// The report check. rdtResult byte 0 carries the mode on entry (0 report and mark, 1 erase the
// save blocks, 2 read and unmark, other values read only) and the image on return.
std::uint8_t Pretest_CheckRDT_Report(DriveRef drive, std::uint8_t* rdtResult, std::uint8_t* blockStatus,
                                     const std::uint8_t* paramTable, void* notRead, std::uint8_t* report);

}  // namespace fabprobe
