// The RDT record's save blocks: finding them, writing a record back into them and saving the
// record an information block carries.
#include "steps/RdtResult.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/StepExport.h"

namespace fabprobe {
namespace {

// Compared and written by its size of four bytes, so no terminating zero is expected in a record
// or placed in the spare bytes.
constexpr std::string_view kRdtTag = "RDT@";
constexpr std::uint8_t kRdtReadMode = 0xCD;
constexpr std::uint8_t kEraseMode = 0x84;
constexpr std::uint8_t kProgramMode = 0xC5;
constexpr std::uint8_t kPlaneFlag = 0x80;
constexpr std::size_t kParamTableBytes = 1024;
constexpr std::size_t kDriveInfoBytes = 1024;
// Offset of a byte in the drive information; zero there means the drive holds no parameter table,
// and PtestSaveRdtResult then leaves the blocks alone.
constexpr std::size_t kDriveInfoTableValid = 560;
// FBlocks a block-status table covers. At 64 bytes per FBlock the caller's table must span 4096 x
// 64 = 262144 bytes.
constexpr std::uint16_t kStatusTableFBlocks = 4096;
constexpr std::size_t kSpareSlotBytes = 32;

// Failure codes of the write-back (0x3F) and of the two save steps (0x3D).
constexpr std::uint8_t kWriteBackFailed = 0x3F;
// Also the starting sub code of the write-back, so it is what gets reported when an exception ends
// the work before a command has failed.
constexpr std::uint8_t kSubEraseFailed = 0;
constexpr std::uint8_t kSubProgramFailed = 1;
constexpr std::uint8_t kSubAddressOutside = 2;
constexpr std::uint8_t kSaveFailed = 0x3D;
constexpr std::uint8_t kSubDriveInfo = 2;
constexpr std::uint8_t kSubNoRecordInInfoBlock = 3;
constexpr std::uint8_t kSubAddressMismatch = 4;
constexpr std::uint8_t kSubSaveWriteBack = 5;

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }
std::string Hex4(std::uint32_t v) { return getHexString(v, 4); }
std::string Dec(std::int32_t v) { return getDecString(v); }

// Bit 7 is forced on and the low seven bits keep the plane, so plane 1 goes out as 0x81. Status
// marks and log lines use the plain plane number instead.
std::uint8_t PlaneArg(std::uint8_t plane) { return static_cast<std::uint8_t>((plane & 0x7F) | kPlaneFlag); }

// The log line shows the sub code alone; the main code reaches the report through SetFirstError.
void LogFail(LogCtx* ctx, std::uint8_t code, std::uint8_t sub) {
    SetFirstError(ctx, code, sub);
    setLogInfo(ctx, "Fail!(ErrorCode= 0x" + Hex2(sub) + ")");
}

// "[Block:=12, Plane:1, Ch:0, Ce:2, Die:0" in decimal, as the write-back lines show a block.
std::string BlockText(const RdtSaveBlockAddr& b) {
    // The bracket is left open on purpose: callers close it with "] " or first append the page
    // number.
    return "[Block:=" + Dec(b.blkAddr) + ", Plane:" + Dec(b.plane) + ", Ch:" + Dec(b.ch) + ", Ce:" + Dec(b.ce) +
           ", Die:" + Dec(b.die);
}

// Needs at least nine readable bytes. A page with the tag but a finished byte other than 1 counts
// as no record, so an incomplete record is neither searched from nor saved.
bool IsRdtPage(const std::uint8_t* page) {
    return std::memcmp(page, kRdtTag.data(), kRdtTag.size()) == 0 && page[rdtrecord::kFinished] == 1;
}

// Reorders the fields to MarkRdtBlock's parameter order. The callers here ignore the result, so a
// null status table simply means nothing is marked.
bool Mark(std::uint8_t* blockStatus, const RdtSaveBlockAddr& b) {
    return MarkRdtBlock(blockStatus, b.blkAddr, b.ch, b.ce, b.die, b.plane, true);
}

}  // namespace

// Reads eight bytes. The block number is little-endian: bytes 0x34, 0x12 at positions 4 and 5 give
// 0x1234.
RdtSaveBlockAddr RdtSaveBlockAddr::From(const std::uint8_t* p) {
    return {p[0], p[1], p[2], p[3], static_cast<std::uint16_t>(p[4] | p[5] << 8), p[6], p[7]};
}

// Exact inverse of From, so both must change together if the eight-byte layout does.
void RdtSaveBlockAddr::To(std::uint8_t* p) const {
    p[0] = ch;
    p[1] = ce;
    p[2] = die;
    p[3] = plane;
    p[4] = static_cast<std::uint8_t>(blkAddr);
    p[5] = static_cast<std::uint8_t>(blkAddr >> 8);
    p[6] = saveCnt;
    p[7] = intlvAddr;
}

// Maps a page to its slice of the record. For a 0x28000-byte record and 0x8000-byte pages, pages 0
// and 1 take 0x4000 bytes each and pages 2 to 5 start at 0x8000, 0x10000, 0x18000 and 0x20000.
// With 0x2000-byte pages the record simply fills pages 0 to 19.
RdtPageChunk RdtChunkOfPage(std::uint8_t sectorsPerPage, std::uint32_t page, std::size_t recordBytes) {
    const std::size_t pageBytes = static_cast<std::size_t>(sectorsPerPage) * kSectorBytes;
    // A zero page size must yield an empty chunk; otherwise RdtPagesFor would see offset 0 for
    // every page and not stop.
    if (pageBytes == 0) return {};
    RdtPageChunk chunk;
    if (pageBytes >= rdtrecord::kHeaderChunk) {
        if (page < 2) {
            // The length stays 0x4000 even on a larger page, so the remainder of that page carries
            // no record bytes.
            chunk.offset = page * rdtrecord::kHeaderChunk;
            chunk.length = rdtrecord::kHeaderChunk;
        } else {
            // The failure table starts at 0x8000, exactly where the two 0x4000-byte header chunks
            // end, so the slices join without a gap.
            chunk.offset = rdtrecord::kFailTable + (page - 2) * pageBytes;
            chunk.length = pageBytes;
        }
    } else {
        chunk.offset = static_cast<std::size_t>(page) * pageBytes;
        chunk.length = pageBytes;
    }
    // Reaching the end of the record gives length 0, the stop signal for RdtPagesFor. It also
    // keeps the subtraction below from wrapping.
    if (chunk.offset >= recordBytes) return {};
    // Clips the last page: for a 0x9000-byte record on 0x4000-byte pages, page 2 starts at 0x8000
    // and carries 0x1000 bytes.
    chunk.length = std::min(chunk.length, recordBytes - chunk.offset);
    return chunk;
}

// Counts up to the first empty chunk, which works because offsets rise with the page number and
// leave no holes. A full 0x28000-byte record needs 6 pages of 0x8000 bytes or 10 of 0x4000; an
// empty record needs none.
std::uint32_t RdtPagesFor(std::uint8_t sectorsPerPage, std::size_t recordBytes) {
    std::uint32_t pages = 0;
    while (RdtChunkOfPage(sectorsPerPage, pages, recordBytes).length != 0) ++pages;
    return pages;
}

bool RdtSaveBlockInFlash(const std::uint8_t* paramTable, const RdtSaveBlockAddr& b) {
    const std::uint16_t fblocks = ConstParamTableView(paramTable).U16(param::kTotalFBlock);
    // The fixed limits come before the map shifts and match what MarkRdtBlock accepts, so an
    // address that passes here can also be marked. An FBlock total of 0 sets no limit of its own,
    // leaving the 4096 of the status table.
    return b.ch < 4 && (paramTable[param::kChMap] >> b.ch & 1) && b.ce < 4 && (paramTable[param::kCeMap] >> b.ce & 1) &&
           b.die < 8 && b.die < paramTable[param::kDiesPerCe] && b.plane < 4 && b.plane < paramTable[param::kPlanes] &&
           b.blkAddr < kStatusTableFBlocks && (fblocks == 0 || b.blkAddr < fblocks);
}

bool MarkRdtBlock(std::uint8_t* blockStatus, std::uint16_t blkAddr, std::uint8_t ch, std::uint8_t ce,
                  std::uint8_t die, std::uint8_t plane, bool set) {
    // These bounds keep the index below inside the table, since a larger channel, CE or plane
    // would land on the byte of another block.
    if (!blockStatus || blkAddr >= kStatusTableFBlocks || ch > 3 || ce > 3 || plane > 3 || die > 7) return false;
    // FBlock 2, channel 1, CE 2, plane 3 gives 128 + 16 + 8 + 3 = byte 155; die 5 is then bit 0x20
    // in it. Dies share the byte, so it must be updated bit by bit.
    std::uint8_t& byte = blockStatus[static_cast<std::size_t>(blkAddr) * 64 + ch * 16u + ce * 4u + plane];
    const auto bit = static_cast<std::uint8_t>(1u << die);
    byte = set ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
    return true;
}

// Keeps the best main and backup entry seen so far and returns as soon as both have a nonzero save
// count, so pages after that point are not compared. A failed read ends the whole search with 0,
// as does an exception.
std::uint8_t PtestSearchRdtResult(DriveRef drive, const std::uint8_t* paramTable, std::uint8_t* info, LogCtx* ctx) {
    try {
        const std::uint8_t s = paramTable[param::kSectorsPerPage];
        // The read asks for s + 1 sectors, one more than the page's data, so a buffer of just s
        // sectors would overflow.
        std::vector<std::uint8_t> page((s + 2u) * kSectorBytes, 0);
        std::vector<std::uint8_t> debug(kSectorBytes, 0);
        setLogInfo(ctx, "Enter PtestSearchRdtResult:");
        // A zero save count stands for "not found yet". The other bytes of info keep what the
        // caller had there, so they mean something only once the matching count is nonzero.
        info[6] = 0;
        info[14] = 0;
        const std::uint8_t chMap = paramTable[param::kChMap];
        const std::uint8_t ceMap = paramTable[param::kCeMap];
        // The channel changes fastest, then CE, die, plane and FBlock. This order decides which
        // copy wins on equal counts and where the search stops.
        for (std::uint16_t fblock = 0; fblock < 8; ++fblock)
            for (std::uint8_t plane = 0; plane < paramTable[param::kPlanes]; ++plane)
                for (std::uint8_t die = 0; die < paramTable[param::kDiesPerCe]; ++die)
                    for (std::uint8_t ce = 0; ce < 4; ++ce)
                        for (std::uint8_t ch = 0; ch < 4; ++ch) {
                            if (!(chMap >> ch & 1) || !(ceMap >> ce & 1)) continue;
                            const std::uint8_t r = dataInVendorCmdReadPhysicalPage(
                                drive, page.data(), s + 1u, debug.data(), 1, fblock, 0, ch, ce, die, PlaneArg(plane), 0,
                                kRdtReadMode, ctx);
                            if (r != kResultDone) {
                                setLogInfo(ctx, "read Physical Page Fail! block : 0x" + Hex2(ch) + " CE : 0x" + Hex2(ce) +
                                                    " Die : 0x" + Hex2(die) + " Plane : 0x" + Hex2(plane) +
                                                    " Blockddr : 0x" + Hex4(fblock));
                                return 0;
                            }
                            if (IsRdtPage(page.data())) {
                                // Strictly greater, so a count of 0 is not taken and the first
                                // page wins a tie. Main and backup are judged separately and may
                                // come from different pages.
                                if (page[rdtrecord::kMainRecord + 6] > info[6])
                                    std::memcpy(info, page.data() + rdtrecord::kMainRecord, 8);
                                if (page[rdtrecord::kBackupRecord + 6] > info[14])
                                    std::memcpy(info + 8, page.data() + rdtrecord::kBackupRecord, 8);
                            }
                            if (info[6] && info[14]) {
                                setLogInfo(ctx, "Find RDTSaveBlockAddrInfo!!");
                                for (const auto& [name, at] : {std::pair{"RDTSaveBlock_Main", 0}, std::pair{"RDTSaveBlock_Backup", 8}}) {
                                    const auto b = RdtSaveBlockAddr::From(info + at);
                                    setLogInfo(ctx, std::string(name) + " CH : 0x" + Hex2(b.ch) + " CE : 0x" + Hex2(b.ce) +
                                                        " Die : 0x" + Hex2(b.die) + " Plane : 0x" + Hex2(b.plane) +
                                                        " Blockddr : 0x" + Hex4(b.blkAddr) + " SaveCnt : 0x" +
                                                        Hex2(b.saveCnt) + " IntlvAddr : 0x" + Hex2(b.intlvAddr));
                                }
                                return 1;
                            }
                        }
        return 0;
    } catch (...) {
        return 0;
    }
}

// Works in two stages: check both addresses and the page count, then erase and program main, then
// backup. The image must hold at least 32 bytes, because the addresses in bytes 16 to 31 are read
// without regard to the sector count.
std::uint8_t PtestProgRdtResultBack(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors,
                                    const std::uint8_t* paramTable, LogCtx* ctx) {
    std::uint8_t result = 0;
    std::uint8_t sub = kSubEraseFailed;
    try {
        const std::uint8_t s = paramTable[param::kSectorsPerPage];
        // Holds the page's s data sectors followed by one sector of spare bytes, sent together in
        // a single write.
        std::vector<std::uint8_t> page((s + 1u) * kSectorBytes, 0);
        std::vector<std::uint8_t> spare(kSectorBytes, 0);
        std::vector<std::uint8_t> debug(kSectorBytes, 0);
        const std::size_t imageBytes = static_cast<std::size_t>(sectors) * kSectorBytes;
        const std::uint32_t pages = RdtPagesFor(s, imageBytes);
        setLogInfo(ctx, "Enter PtestProgRdtResultBack:");
        const RdtSaveBlockAddr blocks[] = {RdtSaveBlockAddr::From(image + rdtrecord::kMainRecord),
                                           RdtSaveBlockAddr::From(image + rdtrecord::kBackupRecord)};
        // The addresses come from an image, which may be anything: nothing is erased unless both
        // lie inside the flash and the record fits one block.
        const std::uint16_t blockPages = ConstParamTableView(paramTable).U16(param::kPagesPerBlock);
        for (const auto& b : blocks) {
            // A zero sector count needs its own test: it makes the page count 0, which would pass
            // the size comparison. A blockPages value of 0 switches that comparison off, and a
            // record that exactly fills the block is accepted.
            if (s == 0 || !RdtSaveBlockInFlash(paramTable, b) || (blockPages != 0 && pages > blockPages)) {
                setLogInfo(ctx, "RDTSaveBlock address outside the flash. " + BlockText(b) + "] ");
                LogFail(ctx, kWriteBackFailed, kSubAddressOutside);
                return 0;
            }
        }
        // Main is erased and programmed completely before backup is touched. A failure on main
        // leaves the loop, so the backup block has not been erased at that point.
        for (const auto& b : blocks) {
            result = nonDataVendorCmdErasePhysicalBlock(drive, debug.data(), 1, b.blkAddr, b.ch, b.ce, b.die,
                                                        PlaneArg(b.plane), kEraseMode, ctx);
            if (result != kResultDone) {
                sub = kSubEraseFailed;
                break;
            }
            setLogInfo(ctx, "Physical Erase Plane OK. " + BlockText(b) + "] ");
            // Each plane has its own 32 bytes in the spare sector, so plane 2 starts at byte 64.
            // The address check limits the plane to 3, which keeps the slot within the first 128
            // bytes.
            std::uint8_t* slot = spare.data() + static_cast<std::size_t>(b.plane) * kSpareSlotBytes;
            for (std::uint32_t p = 0; p < pages; ++p) {
                const RdtPageChunk chunk = RdtChunkOfPage(s, p, imageBytes);
                // Only the caller's sectors are copied; the rest of a short last page stays zero.
                std::fill(page.begin(), page.end(), 0);
                // On pages larger than 0x4000 bytes the chunks for pages 0 and 1 fill just the
                // front of the buffer.
                std::memcpy(page.data(), image + chunk.offset, chunk.length);
                // For plane 1 the slot begins at 32, which puts the dot at byte 48 of the spare
                // sector, the tag at 49 to 52 and the page number at 53.
                slot[16] = '.';
                std::memcpy(slot + 17, kRdtTag.data(), kRdtTag.size());
                // One byte wide, so it holds the low eight bits of the page number.
                slot[21] = static_cast<std::uint8_t>(p);
                // Has to follow the fill above, which clears the spare sector along with the data.
                std::memcpy(page.data() + static_cast<std::size_t>(s) * kSectorBytes, spare.data(), kSectorBytes);
                result = dataOutVendorCmdWritePhysicalPage(drive, page.data(), s + 1u, debug.data(), 1, b.blkAddr,
                                                           static_cast<std::uint16_t>(p), b.ch, b.ce, b.die,
                                                           PlaneArg(b.plane), 0, kProgramMode, ctx);
                if (result != kResultDone) {
                    setLogInfo(ctx, "Program FlashPage Fail!!! " + BlockText(b) + ", Page:" + Dec(static_cast<std::int32_t>(p)) + "] ");
                    sub = kSubProgramFailed;
                    result = 0;
                    break;
                }
            }
            if (result != kResultDone) break;
        }
    } catch (...) {
    }
    if (result == 0) LogFail(ctx, kWriteBackFailed, sub);
    return result;
}

// Writes the caller's image without first searching the drive for an existing record. Both blocks
// are marked in blockStatus, and only after the write-back reports success for the two of them.
std::uint8_t PtestSaveOriRdtResult(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                                   std::uint32_t sectors, std::uint8_t* blockStatus, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        std::vector<std::uint8_t> table;
        // Copies 1024 bytes, so the caller's table must be at least that long. The null test comes
        // first because the pointer is used here before the check that reports it.
        if (paramTable) table.assign(paramTable, paramTable + kParamTableBytes);
        setLogInfo(ctx, "Enter PtestSaveOriRdtResult:");
        if (!paramTable || !image) {
            setLogInfo(ctx, "PtestSaveOriRdtResult: no parameter table or RDT image");
            LogFail(ctx, kSaveFailed, 0);
        } else if (PtestProgRdtResultBack(drive, image, sectors, table.data(), ctx) == kResultDone) {
            setLogInfo(ctx, "PtestProgRdtResultBack sucess.");
            Mark(blockStatus, RdtSaveBlockAddr::From(image + rdtrecord::kMainRecord));
            Mark(blockStatus, RdtSaveBlockAddr::From(image + rdtrecord::kBackupRecord));
            result = 1;
        } else {
            setLogInfo(ctx, "PtestProgRdtResultBack Fail.");
            LogFail(ctx, kSaveFailed, 0);
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestSaveOriRdtResult, uStatus = " + Dec(result));
    return result;
}

// Takes the parameter table from the drive and the record from the information block, then
// searches the drive. If both save blocks turn up, their addresses must agree with the record; if
// not, the record is programmed back. Marks are set on either path.
std::uint8_t PtestSaveRdtResult(DriveRef drive, const std::uint8_t* infoBlock, std::uint8_t* blockStatus,
                                LogCtx* ctx) {
    std::uint8_t result = 0;
    std::uint8_t sub = 0;
    try {
        std::vector<std::uint8_t> driveInfo(kDriveInfoBytes, 0);
        std::vector<std::uint8_t> debug(kSectorBytes, 0);
        setLogInfo(ctx, "Enter PtestSaveRdtResult:");
        setLogInfo(ctx, "dataInVendorCmdReadDriveInfo to get ParamTable");
        result = dataInVendorCmdReadDriveInfo(drive, driveInfo.data(), 2, debug.data(), 1, ctx);
        if (result != kResultDone) {
            result = 0;
            sub = kSubDriveInfo;
        } else if (driveInfo[kDriveInfoTableValid] == 0) {
            setLogInfo(ctx, "No parameter table in Info block.Exit PtestSaveRdtResult");
            // Here result still holds the success of the drive information read, so a drive
            // without a parameter table passes the step with nothing written or marked.
            return result;
        } else {
            const std::uint8_t* table = driveInfo.data();
            const std::uint32_t s = table[param::kSectorsPerPage];
            const std::uint32_t first = table[param::kRdtStartPage];
            const std::uint32_t next = table[param::kIspCore1StartPage];
            // The section runs from the record's start page up to the next section's start page:
            // pages 10 to 15 with 32 sectors each give 5 x 32 = 160 sectors. The comparison stops
            // the subtraction from wrapping; a start page that does not lie higher gives an empty
            // section.
            const std::uint32_t sectors = next > first ? (next - first) * s : 0;
            std::vector<std::uint8_t> section(static_cast<std::size_t>(sectors) * kSectorBytes, 0);
            // Without an information block there is no section: it is refused below.
            if (!section.empty() && infoBlock)
                std::memcpy(section.data(), infoBlock + static_cast<std::size_t>(first) * s * kSectorBytes, section.size());
            // Drops the success left by the drive information read, so that the refusal below
            // returns 0.
            result = 0;
            // The size test must come first, since an empty section has no bytes to compare. A
            // section left zeroed fails the tag comparison.
            if (section.size() < kSectorBytes || !IsRdtPage(section.data())) {
                setLogInfo(ctx, "Rdt result not in Info block.");
                sub = kSubNoRecordInInfoBlock;
            } else {
                const RdtSaveBlockAddr mine[] = {RdtSaveBlockAddr::From(section.data() + rdtrecord::kMainRecord),
                                                 RdtSaveBlockAddr::From(section.data() + rdtrecord::kBackupRecord)};
                std::uint8_t found[kRdtSaveBlockInfoBytes] = {};
                // Finding one block of the two is not enough. A search that found too little and
                // one that stopped on a failed read both lead to the write-back.
                if (PtestSearchRdtResult(drive, table, found, ctx) == kResultDone && found[6] && found[14]) {
                    result = 1;
                    // Main is compared first and a mismatch ends the loop. If main agrees and
                    // backup does not, main's mark stays set although the step returns 0.
                    for (int i = 0; i < 2 && result; ++i) {
                        const auto theirs = RdtSaveBlockAddr::From(found + 8 * i);
                        setLogInfo(ctx, "Found RDT Block. " + BlockText(theirs) + "] ");
                        // Compares the location fields only; save count and intlvAddr may differ
                        // between the drive's copy and the information block.
                        if (theirs.blkAddr != mine[i].blkAddr || theirs.ch != mine[i].ch || theirs.ce != mine[i].ce ||
                            theirs.die != mine[i].die || theirs.plane != mine[i].plane) {
                            setLogInfo(ctx, "Info RDT and Drive RDT address not match.");
                            sub = kSubAddressMismatch;
                            result = 0;
                        } else {
                            Mark(blockStatus, theirs);
                        }
                    }
                } else {
                    result = PtestProgRdtResultBack(drive, section.data(), sectors, table, ctx);
                    if (result == kResultDone) {
                        setLogInfo(ctx, "PtestProgRdtResultBack sucess.");
                        // Marking waits for the write-back to succeed, so a block that could not
                        // be written is not recorded in the status table.
                        Mark(blockStatus, mine[0]);
                        Mark(blockStatus, mine[1]);
                    } else {
                        setLogInfo(ctx, "PtestProgRdtResultBack Fail.");
                        sub = kSubSaveWriteBack;
                    }
                }
            }
        }
        if (result == 0) LogFail(ctx, kSaveFailed, sub);
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestSaveRdtResult, uStatus = " + Dec(result));
    return result;
}

}  // namespace fabprobe

// C entry point that hands the step to RunStepExport, which supplies the log context built around
// the caller's report.
extern "C" FABPROBE_API uint8_t VtlPtestSaveRdtResult(DriveRef drive, uint8_t* infoBlock, uint8_t* blockStatus,
                                                      uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestSaveRdtResult Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestSaveRdtResult(drive, infoBlock, blockStatus, ctx); });
}

// Unlike VtlPtestSaveRdtResult, this entry takes the parameter table and the record image directly
// from the caller instead of reading the drive information and an information block.
extern "C" FABPROBE_API uint8_t VtlPtestSaveOriRdtResult(DriveRef drive, uint8_t* paramTable, uint8_t* image,
                                                         uint32_t sectors, uint8_t* blockStatus, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestSaveRdtResult Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestSaveOriRdtResult(drive, paramTable, image, sectors, blockStatus, ctx);
    });
}
