/*
 * Carries bad blocks known from an earlier run into the block status table of a new one.
 * PtestRefRTLastBad first copies the last run's total table out of the dumped image, then reads
 * the run-time list from the drive and has ParseBadInfoTable OR its entries on top. The copy
 * replaces what was there, so it must come before the merge. Flag bits and drive-setting words
 * decide which of the two stages run. badInfo serves twice, first as the list's location and then
 * as the buffer that receives the page.
 */
#include "steps/BadInfoTable.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/ErrorBox.h"
#include "frame/MemoryHelpers.h"
#include "frame/StepExport.h"
#include "steps/SysBlockDump.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

constexpr std::size_t kTakeLastTotalTableWord = 25;
constexpr std::size_t kMergeBadInfoTableWord = 26;
constexpr std::size_t kBadInfoCopyBytes = 16384;
// The last run's total table named by the dumped parameter table lies outside the dump or
// is larger than the status table.
constexpr std::uint8_t kTotalTableDoesNotFitSub = 3;

// Words are little-endian at four times their index, so word 25 is bytes 100 to 103. The top byte
// is widened first because 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t SettingWord(const std::uint8_t* table, std::size_t word) {
    const std::uint8_t* w = table + 4 * word;
    return w[0] | w[1] << 8 | w[2] << 16 | static_cast<std::uint32_t>(w[3]) << 24;
}

struct Position {
    std::uint32_t channel, ce, die, plane, fblock;
};

// byte FBlock x 64 + channel x 16 + CE x 4 + plane, bit = die. An entry naming a position the
// table has no byte for is skipped rather than written into a neighbouring FBlock's entry.
void Merge(std::uint8_t* blockStatus, const Position& p) {
    if (p.fblock >= 4096 || p.channel >= 4 || p.ce >= 4 || p.plane >= 4 || p.die >= 8) return;
    // FBlock 2, channel 1, CE 2, plane 3, die 5 sets 0x20 in byte 128 + 16 + 8 + 3 = 155.
    blockStatus[p.fblock * 64 + p.channel * 16 + p.ce * 4 + p.plane] |= static_cast<std::uint8_t>(1u << p.die);
}

void LogPosition(LogCtx* ctx, const Position& p, const std::uint32_t* page, std::uint8_t failId) {
    std::string line = "Found Runtime Bad Block Address CH : 0x" + getHexString(p.channel, 2) +
                       " CE : 0x" + getHexString(p.ce, 2) + " Die : 0x" + getHexString(p.die, 2) +
                       " Plane : 0x" + getHexString(p.plane, 2) + " BlkAddr : 0x" + getHexString(p.fblock, 4);
    if (page) line += " PageAddr : 0x" + getHexString(*page, 4);
    line += " FailID : 0x" + getHexString(failId, 2);
    setLogInfo(ctx, line);
}

}  // namespace

// Only adds marks to blockStatus, so repeated entries change nothing. The version picks the entry
// format: 2 has a mapped address without page or fail ID, 3 a mapped address with both, 1 a direct
// address with both. In 1 and 3, fail ID 0x80 switches to the whole-block form.
void ParseBadInfoTable(const std::uint8_t* page, std::size_t pageBytes, std::uint8_t* blockStatus,
                       const std::uint8_t* paramTable, LogCtx* ctx) {
    namespace t = badinfotable;
    // A page shorter than the 16-byte header would make the subtraction for fit wrap to a huge
    // number.
    if (!page || !blockStatus || !paramTable || pageBytes < t::kFirstEntry) return;
    const std::uint8_t version = page[t::kVersion];
    if (version < 1 || version > 3) {
        setLogInfo(ctx, "Unknown BadInfoTable version");
        return;
    }
    const std::uint32_t n = page[t::kCount] | page[t::kCount + 1] << 8;
    // Entries past the page's data are not the firmware's: the count is bounded by the page.
    const std::size_t fit = (pageBytes - t::kFirstEntry) / t::kEntryBytes;
    // The stored count is one more than the entries: 5 means 4, and both 1 and 0 mean none. A page
    // of 16384 bytes has room for 1023.
    const std::size_t entries = std::min<std::size_t>(n ? n - 1 : 0, fit);
    const std::uint8_t planes = paramTable[param::kPlanes];
    const std::uint8_t dies = paramTable[param::kDiesPerCe];
    // Splits a logical channel and way. With 2 dies per CE, 0x15 is channel 1 and way 5, hence CE
    // 2 and die 1, before channel and CE are mapped to physical ones. A die count of 0 must not
    // reach the division.
    const auto mapped = [&](std::uint8_t byte6, Position& p) {
        const std::uint8_t way = byte6 & 0x0F;
        p.channel = getPhyChannel(paramTable, static_cast<std::uint8_t>(byte6 >> 4));
        p.ce = getPhyCe(paramTable, static_cast<std::uint8_t>(dies ? way / dies : 0));
        p.die = dies ? way % dies : 0;
    };
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = page + t::kFirstEntry + i * t::kEntryBytes;
        const std::uint8_t failId = e[7];
        Position p{};
        // Byte 3 is shared: 0x21 with byte 2 at 0x34 means plane 2 and page 0x134.
        p.plane = e[3] >> 4;
        p.fblock = e[8] | e[9] << 8;
        std::uint32_t pageNumber = (e[3] & 0x0Fu) << 8 | e[2];
        if (version == 2) {
            mapped(e[6], p);
            LogPosition(ctx, p, nullptr, 0);
            Merge(blockStatus, p);
        } else if (failId == t::kWholeBlockFailId) {
            // Byte 6 has another layout here and is used without mapping: 0x8A is channel 2, CE 1,
            // die 2. The CE field reaches 7, and Merge drops 4 and above.
            p.channel = e[6] >> 6;
            p.ce = e[6] >> 3 & 0x07;
            p.die = e[6] & 0x07;
            // Whole-block entries name one FBlock per plane, as many as fit the entry.
            for (std::uint32_t plane = 0; plane < std::min<std::uint32_t>(planes, 4); ++plane) {
                p.plane = plane;
                p.fblock = e[8 + 2 * plane] | e[9 + 2 * plane] << 8;
                LogPosition(ctx, p, nullptr, failId);
                Merge(blockStatus, p);
            }
        } else {
            if (version == 3) {
                mapped(e[6], p);
            } else {
                // Version 1 has the address in bytes of its own, unmapped, with the die in the
                // high nibble of byte 14.
                p.channel = e[12];
                p.ce = e[13];
                p.die = e[14] >> 4;
            }
            LogPosition(ctx, p, &pageNumber, failId);
            Merge(blockStatus, p);
        }
    }
}

// Returns 1 also when flags or setting words leave nothing to do. flag may be null, and then
// neither stage runs.
std::uint8_t PtestRefRTLastBad(DriveRef drive, const std::uint8_t* flag, std::uint8_t* badInfo,
                               const std::uint8_t* paramTable, const std::uint8_t* dumpedImage,
                               const std::uint8_t* driveSettingTable, std::uint8_t* blockStatus, LogCtx* ctx) {
    std::uint8_t result = 1;
    std::uint8_t sub = 0;
    setLogInfo(ctx, "\nEnter PtestRefRTLastBad ");
    if (!paramTable || !badInfo || !dumpedImage || !driveSettingTable || !blockStatus) {
        // Every one of them is read or written below; a missing one fails before any command.
        setLogInfo(ctx, "PtestRefRTLastBad: a table or buffer is missing");
        SetFirstError(ctx, kRefLastBadErrorCode, 0);
        setLogInfo(ctx, "Exit PtestRefRTLastBad, Status=0");
        return 0;
    }
    try {
        const std::uint8_t flags = flag ? *flag : 0;
        const std::uint32_t s = paramTable[param::kSectorsPerPage];
        if (flags & kDumpedInfoBlock) {
            setLogInfo(ctx, "ParamTable info exist");
            if (cmprBufString(paramTable, param::kTagText, 0)) {
                setLogInfo(ctx, "Confirm ParamTag Success");
                if (SettingWord(driveSettingTable, kTakeLastTotalTableWord) != 0) {
                    const std::uint32_t fblocks = paramTable[param::kTotalFBlock] | paramTable[param::kTotalFBlock + 1] << 8;
                    // Rounds up to whole 512-byte sectors: 1001 FBlocks need 64064 bytes and copy
                    // 64512. The full 4096 give 262144, just the size of the status table.
                    const std::uint64_t bytes = (std::uint64_t{fblocks} * 64 + 511) / 512 * 512;
                    const std::uint64_t from = std::uint64_t{s} * paramTable[param::kTotalBadBlkStatusStartPage] * kSectorBytes;
                    // Both numbers come from the drive: the copy must stay inside the dump it
                    // reads and the 4096-FBlock table it writes.
                    if (bytes <= kBlockStatusTableBytes && from + bytes <= kDumpBufferBytes) {
                        std::memcpy(blockStatus, dumpedImage + from, static_cast<std::size_t>(bytes));
                        setLogInfo(ctx, "Get Last Time Bad Block Success");
                    } else {
                        // Going on without it would lose the blocks the last run found bad
                        // (factory marks among them, erased since): the step fails.
                        setLogInfo(ctx, "Last Time Bad Block table of " + std::to_string(fblocks) +
                                            " FBlocks does not fit");
                        sub = kTotalTableDoesNotFitSub;
                        result = 0;
                    }
                }
            } else {
                // result stays 1, so a lost tag alone skips the old table without failing the
                // step; the sub-code is reported only if the page read below fails.
                sub = 1;
                setLogInfo(ctx, "ParamTable is lost but uDumpSysBlockSucsFlag bit0 is high");
            }
        } else {
            setLogInfo(ctx, "ParamTable info dose not exist");
        }
        if (SettingWord(driveSettingTable, kMergeBadInfoTableWord) == 0) {
            setLogInfo(ctx, "Don't Ref Runtime Bad");
        } else if (!(flags & kFoundBadInfoLocation)) {
            setLogInfo(ctx, "Ref Runtime and BadInfoTable dose not exist");
        } else {
            setLogInfo(ctx, "Ref Runtime Bad and BadInfoTable exist");
            namespace loc = badinfolocation;
            // At least 16 KB, so the copy to the caller's buffer never reads past a small page.
            std::vector<std::uint8_t> page(std::max<std::size_t>(std::size_t{s + 1} * kSectorBytes, kBadInfoCopyBytes), 0);
            std::vector<std::uint8_t> spareSector = Sectors(1);
            std::vector<std::uint8_t> debug = Sectors(1);
            // The location must be taken out before the page is copied over badInfo; after that it
            // is gone, so another call needs it filled in again.
            const std::uint16_t fblock = static_cast<std::uint16_t>(badInfo[loc::kFBlock] | badInfo[loc::kFBlock + 1] << 8);
            const std::uint16_t pageNumber = static_cast<std::uint16_t>(badInfo[loc::kPage] | badInfo[loc::kPage + 1] << 8);
            const std::uint8_t read =
                s ? dataInVendorCmdReadPhysicalPage(drive, page.data(), s + 1, debug.data(), 1, fblock, pageNumber,
                                                    badInfo[loc::kChannel], badInfo[loc::kCe], badInfo[loc::kDie],
                                                    badInfo[loc::kPlane], 0, kSystemPageMode, ctx)
                  : 0;
            if (read != 1) result = 0;
            std::memcpy(badInfo, page.data(), kBadInfoCopyBytes);
            // The spare sector follows the s data sectors. The parser is given only the data
            // length, so spare bytes are not taken for entries.
            std::memcpy(spareSector.data(), page.data() + std::size_t{s} * kSectorBytes, kSectorBytes);
            // A set ECC flag skips the merge but leaves result alone, so it does not fail the step
            // by itself.
            if (spareSector[spare::kEccFlag0] != 0 || spareSector[spare::kEccFlag1] != 0)
                setLogInfo(ctx, "Read BadInfo Page Ecc fail");
            else
                ParseBadInfoTable(page.data(), std::size_t{s} * kSectorBytes, blockStatus, paramTable, ctx);
        }
        // An earlier sub-code wins: 3 from the copy stage or 1 from the lost tag stays even if the
        // read failed too.
        if (result == 0) {
            // Sub 2 names the failed read itself when no lost tag came before it.
            if (sub == 0) sub = 2;
            SetFirstError(ctx, kRefLastBadErrorCode, sub);
            setLogInfo(ctx, "Fail!(ErrorCode= 0x" + getHexString(sub, 2) + ")");
        }
    } catch (...) {
        showErrorBox("Func:PtestRefRTLastBad Error");
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestRefRTLastBad, Status=" + std::to_string(result));
    return result;
}

}  // namespace fabprobe

// badInfo and blockStatus are changed in place; the other tables and the dumped image are only
// read.
extern "C" FABPROBE_API uint8_t VtlPtestRefRTLastBad(DriveRef drive, uint8_t* flag, uint8_t* badInfo,
                                                     uint8_t* paramTable, uint8_t* dumpedImage,
                                                     uint8_t* driveSettingTable, uint8_t* blockStatus,
                                                     uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestRefRTLastBad Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestRefRTLastBad(drive, flag, badInfo, paramTable, dumpedImage, driveSettingTable, blockStatus, ctx);
    });
}
