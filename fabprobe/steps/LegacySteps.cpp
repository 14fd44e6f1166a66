/*
 * Runs steps on a drive through its DriveHandle: loading a DgISP image into drive memory,
 * rebuilding the system index table by scanning blocks, reading and writing the MP info page, and
 * programming blocks in parts. The steps lean on one another: the rebuild sets the table entry
 * from which PtestReadMPInfo takes its block, and WriteMPInfoEx loops over PtestLoadDgISP and
 * PtestReadMPInfo. They return 1 or 0 and give the reason for a failure in the log and a recorded
 * error code; PtestProgramDummyAll can record errors and still return 1.
 */
#include "steps/LegacySteps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "commands/LegacyCommands.h"
#include "fabprobe/FabprobeLayout.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/ErrorBox.h"
#include "frame/FileHelpers.h"

namespace fabprobe {
namespace {

constexpr std::uint8_t kLoadDgIspError = 0x28;
constexpr std::uint8_t kRebuildError = 0x29;
constexpr std::uint8_t kReadMpInfoError = 0x20;
constexpr std::uint8_t kWriteMpInfoError = 0x36;
constexpr std::uint8_t kProgramAllError = 0x31;
constexpr std::uint8_t kMode3RamError = 0x06;

constexpr int kDgIspTries = 6;
constexpr std::uint32_t kParamTableAddress = 0x10000000;
constexpr std::uint32_t kMode3Address = 0x400C0000;
// The mode 3 buffer is read from here for 512 bytes, so it must hold at least 528 + 512 = 1040
// bytes.
constexpr std::size_t kMode3BytesAt = 528;

constexpr std::uint8_t kSystemPageMode = 0x11;
constexpr std::uint8_t kMpInfoReadMode = 0x3D;
constexpr std::size_t kSpareIdAt = 512 + 16;       // in a two-sector system-page answer
constexpr std::size_t kSpareSerialAt = 512 + 18;
constexpr std::size_t kSpareEccAt = 512 + 32;
constexpr std::uint8_t kInfoPageId = 0xE1;
// The firmware's own system page whose newest copy is SysIdx 3 (its identifier in this answer).
constexpr std::uint8_t kFirmwareIndexPageId = 5;
constexpr std::uint8_t kMpInfoPageId = 0xE7;
constexpr std::size_t kMpInfoSysIdx = 2;
constexpr std::size_t kIndexSysIdx = 3;

constexpr std::uint32_t kProgramAllFBlocks = 0x1000;
// The status table has one entry per block number: 4096 entries of 64 bytes make 262144 bytes,
// which totalStatus must supply for modes 0 to 3.
constexpr std::uint32_t kStatusEntryBytes = 64;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Both byte orders occur in the program command's answer header. Bytes 12 34 read as 0x1234 here
// and as 0x3412 through Le16.
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Dec(std::uint32_t value) { return std::to_string(value); }

void LogFail(LogCtx* ctx, std::uint8_t code, std::uint8_t subCode) {
    SetFirstError(ctx, code, subCode);
    setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(subCode, 2) + ")");
}

// A copy of data for the caller in the report's step result area.
void LeaveInReport(LogCtx* ctx, std::size_t offset, const std::uint8_t* data, std::size_t bytes) {
    if (!ctx || !ctx->status || !data) return;
    // The offset counts from the start of the report, not of the area. A copy that does not fit is
    // left out whole, not cut short.
    if (offset + bytes > status::kStepResultArea + status::kStepResultAreaSize) return;
    std::memcpy(ctx->status + offset, data, bytes);
}

// Tag bytes as log characters; bytes that are no printable character show as '.' so that a
// zero in a tag does not end the log text for a reader.
std::string TagText(const std::uint8_t* tag) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += tag[i] >= 0x20 && tag[i] < 0x7F ? static_cast<char>(tag[i]) : '.';
    return text;
}

struct SystemBlock {
    std::uint16_t fblock = 0;
    std::uint8_t plane = 0;
    std::uint8_t way = 0;
    std::uint8_t channel = 0;

    std::string Fields() const {
        return "[Block:=" + Dec(fblock) + ", Plane:" + Dec(plane) + ", Intlv:" + Dec(way) + ", Ch:" + Dec(channel) + "] ";
    }
};

bool Split(const std::uint8_t* paramTable, std::uint16_t index, SystemBlock& block) {
    return tranSysBlockAddr(paramTable, index, &block.fblock, &block.plane, &block.way, &block.channel) == 1;
}

}  // namespace

// Loads the code and proves it by reading it back. The do-while runs once: a break jumps to the
// shared report below with its sub code, 1 to 6. The image must hold the tag and kDgIspCodeBytes
// whatever imageSectors says, since that length only limits the dumps after a mismatch.
std::uint8_t PtestLoadDgISP(DriveHandle* handle, const std::uint8_t* image, std::uint8_t imageSectors, LogCtx* ctx) {
    try {
        setLogInfo(ctx, "Enter PtestLoadDgISP:");
        setLogInfo(ctx, "PtestLoadDgISP :: PtestCheckRunMode");
        std::uint8_t result = 0;
        std::uint8_t subCode = 0;
        std::string tagText;
        std::vector<std::uint8_t> readBack(kDgIspCodeBytes, 0);
        do {
            // The drive is held only by its handle here, so its run mode comes from the
            // mailbox's own identification (2 = the ISP runs).
            std::uint8_t runMode = kLegacyRunModeOther;
            if (sendVndrCmdFlow(handle, &runMode) != 1) {
                setLogInfo(ctx, "PtestLoadDgISP :: PtestCheckRunMode fail.");
                subCode = 1;
                break;
            }
            // Outside ISP mode nothing is loaded and the step still returns 1, so a caller cannot
            // take 1 as proof that the image is in place.
            if (runMode != kLegacyRunModeIsp) {
                setLogInfo(ctx, "PtestLoadDgISP :: Not ISP mode, break loadDgISP handler.");
                result = 1;
                break;
            }
            std::array<std::uint8_t, 1024> info{};
            std::array<std::uint8_t, 512> header{};
            if (rdVndrCmdReadDriveInfo(handle, info.data(), 2, header.data(), 1) != 1) {
                setLogInfo(ctx, "PtestLoadDgISP :: VndrCmdReadDriveInfo fail.");
                subCode = 2;
                break;
            }
            // The 16-byte tag in the second info sector must equal the image's, or the code would
            // be loaded over an ISP it does not belong to. The test therefore comes before the
            // first memory write.
            if (std::memcmp(image + kDgIspTagAt, info.data() + 512, 16) != 0) {
                tagText = "CodeTag ISP and DgISP don't match.\nISP : " + TagText(info.data() + 512) + "\nDgISP :" +
                          TagText(image + kDgIspTagAt);
                setLogInfo(ctx, tagText);
                subCode = 3;
                break;
            }
            std::vector<std::uint8_t> code(image, image + kDgIspCodeBytes);
            // Only a mismatch is tried again; a failed command ends the loop at once. The wait
            // between write and read grows from 0 to 500 ms in steps of 100, which is 1.5 seconds
            // over six tries.
            for (int attempt = 0; attempt < kDgIspTries; ++attempt) {
                if (wrVndrCmdWriteMemory(handle, code.data(), 0, 0, kDgIspAddress, kDgIspCodeSectors) != 1) {
                    setLogInfo(ctx, "PtestLoadDgISP :: wrVndrCmdWriteMemory Fail!");
                    subCode = 4;
                    break;
                }
                delayMs(static_cast<std::uint32_t>(attempt) * 100);
                if (rdVndrCmdReadMemory(handle, readBack.data(), kDgIspAddress, kDgIspCodeSectors) != 1) {
                    setLogInfo(ctx, "PtestLoadDgISP :: rdVndrCmdReadMemory Fail!");
                    subCode = 5;
                    break;
                }
                if (std::memcmp(readBack.data(), image, kDgIspCodeBytes) == 0) {
                    result = 1;
                    subCode = 0;
                    break;
                }
                subCode = 6;
            }
        } while (false);
        if (result == 1) {
            setLogInfo(ctx, "Done!");
            return 1;
        }
        LogFail(ctx, kLoadDgIspError, subCode);
        if (subCode == 3) showErrorBox(tagText);
        if (subCode == 6) {
            // The dumps cover the code sectors the image length names, never more than the
            // read-back holds.
            const std::uint32_t sectors = std::min<std::uint32_t>(imageSectors, kDgIspImageSectors);
            // One sector less than the capped length: 9 sectors give 8 * 512 = 4096 bytes. A
            // length of 0 is handled apart, because the subtraction would wrap.
            const std::uint32_t bytes = sectors > 0 ? (sectors - 1) * 512 : 0;
            saveBinFile("DgISP.bin", image, bytes);
            saveBinFile("DgISPreal.bin", readBack.data(), bytes);
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

// Reads a system page from the candidate blocks and uses its identifier and serial to find the
// newest copies. The new entries are gathered in a copy, so a failed scan leaves the caller's
// table as it was; a failed write to the drive comes later and does not undo the update.
std::uint8_t PtestRebuildSysIndex(DriveHandle* handle, std::uint8_t* paramTable, LogCtx* ctx) {
    try {
        setLogInfo(ctx, "Enter PtestRebuildSysIndex:");
        std::vector<std::uint8_t> page(1024, 0);
        std::array<std::uint8_t, param::kSysIdxCount> slots{};
        // Starting from the present entries means that a slot for which no page is found keeps its
        // old value.
        std::memcpy(slots.data(), paramTable + param::kSysIdxTable, slots.size());
        const std::uint16_t boundary = Le16(paramTable + param::kSysBlockCnt);
        std::uint32_t newestMpInfo = 0;
        std::uint32_t newestIndex = 0;
        // A higher serial wins, and so does the one that follows in 16 bits: after 0xFFFF comes 0.
        // Since the newest starts at 0, a page with serial 0 is not taken before that wrap.
        auto newer = [](std::uint32_t newest, std::uint32_t serial) {
            return newest < serial || serial == ((newest + 1) & 0xFFFF);
        };
        std::uint8_t subCode = 0;
        // A slot holds one byte, so candidates stop at index 255 even below the boundary.
        for (std::uint32_t i = 0; i <= 0xFF; ++i) {
            SystemBlock block;
            if (!Split(paramTable, static_cast<std::uint16_t>(i), block)) {
                subCode = 1;
                break;
            }
            // The normal end of the scan. The limit is in block numbers while i counts system
            // indexes, several of which can share a block number.
            if (block.fblock >= boundary) break;
            std::fill(page.begin(), page.end(), 0);
            if (rdVndrCmdReadFlashPage(handle, page.data(), 2, block.fblock, i < 2 ? 2 : 0, 0, block.plane, block.way,
                                       block.channel, kSystemPageMode) != 1) {
                setLogInfo(ctx, "VndrCmdReadFlashPage Fail!! " + block.Fields());
                subCode = 1;
                break;
            }
            // A block flagged here is passed over and the scan goes on, while a failed read
            // command ends it with sub code 1.
            if (page[kSpareEccAt] != 0) {
                setLogInfo(ctx, "System Block UECC!!. " + block.Fields());
                continue;
            }
            const std::uint32_t serial = Le32(page.data() + kSpareSerialAt);
            switch (page[kSpareIdAt]) {
            case kInfoPageId:
                // An info block names its own slot: found at index 1, it sets slot 1. Indexes
                // beyond the table's slots are ignored.
                if (i < slots.size()) slots[i] = static_cast<std::uint8_t>(i);
                break;
            case kMpInfoPageId:
                // A later block takes the slot only with a newer serial, so the slot ends on the
                // newest copy, wherever it lies.
                if (newer(newestMpInfo, serial)) {
                    newestMpInfo = serial;
                    slots[kMpInfoSysIdx] = static_cast<std::uint8_t>(i);
                }
                break;
            case kFirmwareIndexPageId:
                if (newer(newestIndex, serial)) {
                    newestIndex = serial;
                    slots[kIndexSysIdx] = static_cast<std::uint8_t>(i);
                }
                break;
            default:
                break;
            }
        }
        if (subCode == 0) {
            std::memcpy(paramTable + param::kSysIdxTable, slots.data(), slots.size());
            // Just the first 512 bytes of the table go to the drive, so the caller's table must be
            // at least that long.
            std::vector<std::uint8_t> sector(paramTable, paramTable + 512);
            if (wrVndrCmdWriteMemory(handle, sector.data(), 0, 0, kParamTableAddress, 1) != 1) {
                setLogInfo(ctx, "wrVndrCmdWriteMemory Fail!");
                subCode = 2;
            }
        }
        const std::uint8_t result = subCode == 0 ? 1 : 0;
        if (result == 1) {
            setLogInfo(ctx, "Done!");
        } else {
            LogFail(ctx, kRebuildError, subCode);
        }
        setLogInfo(ctx, "Exit PtestRebuildSysIndex, uStatus = " + Dec(result));
        return result;
    } catch (...) {
        return 0;
    }
}

// Returns 1 whenever the page could be read, even if it holds no MP info; the caller tells that
// case by the text put into out. The buffer must have room for kMpInfoPageSectors sectors.
std::uint8_t PtestReadMPInfo(DriveHandle* handle, std::uint8_t* out, const std::uint8_t* paramTable, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestReadMPInfo:");
        SystemBlock block;
        if (Split(paramTable, paramTable[param::kSysIdxTable + kMpInfoSysIdx], block)) {
            result = rdVndrCmdReadFlashPage(handle, out, kMpInfoPageSectors, block.fblock, 0, 0, block.plane, block.way,
                                            block.channel, kMpInfoReadMode);
        }
        if (result == 1) {
            setLogInfo(ctx, "VndrCmdReadFlashPage OK. " + block.Fields());
            if (std::memcmp(out, "MPINFO", 6) != 0) {
                setLogInfo(ctx, "VTLReadMPInfo : NO MPInfo.");
                // Clears first, so that the nine characters written next are followed by zeros.
                // The second character is the digit 0, which a search for the text has to match.
                std::memset(out, 0, kMpInfoPageBytes);
                std::memcpy(out, "N0 MPINFO", 9);
            }
            setLogInfo(ctx, "VTLReadMPInfo:completed.\n");
        } else {
            result = 0;
            setLogInfo(ctx, "VndrCmdReadFlashPage Fail!! " + block.Fields());
            LogFail(ctx, kReadMpInfoError, 1);
            LeaveInReport(ctx, status::kStepResultArea, out, kMpInfoRecordBytes);
        }
    } catch (...) {
        showErrorBox("Func:PtestReadMPInfo Error");
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestReadMPInfo, uStatus = " + Dec(result));
    return result;
}

// Makes up to four rounds of write, read back and compare. The write image has to be loaded first,
// and the read image must then replace it before PtestReadMPInfo is called. Failed loads and reads
// are only logged; the comparison alone decides whether the step is done.
std::uint8_t WriteMPInfoEx(DriveHandle* handle, const std::uint8_t* readImage, const std::uint8_t* writeImage,
                           const std::uint8_t* record, const std::uint8_t* paramTable, LogCtx* ctx) {
    setLogInfo(ctx, "\nVTLWriteMPInfoEx:Enter.");
    std::vector<std::uint8_t> readBack(kMpInfoPageBytes, 0);
    std::uint8_t result = 0;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        // The flash-writing DgISP writes the MP-info block itself; the record is only the
        // reference the read-back is compared with.
        if (PtestLoadDgISP(handle, writeImage, kDgIspImageSectors, ctx) != 1) {
            setLogInfo(ctx, "\nVTLWriteMPInfoEx:Loading DgISP(WriteFlash)is fail!");
            setLogInfo(ctx, "\nVTLWriteMPInfoEx:Writing MPInfo is fail!");
        }
        if (PtestLoadDgISP(handle, readImage, kDgIspImageSectors, ctx) != 1)
            setLogInfo(ctx, "\nVTLWriteMPInfoEx:Loading DgISP(ReadFlash) is fail!");
        if (PtestReadMPInfo(handle, readBack.data(), paramTable, ctx) != 1)
            setLogInfo(ctx, "\nVTLWriteMPInfoEx:Reading MPInfo is fail!");
        if (std::memcmp(readBack.data(), record, kMpInfoRecordBytes) == 0) {
            result = 1;
            break;
        }
        if (round == kRounds - 1)
            setLogInfo(ctx, "\nVTLWriteMPInfoEx:Compare MPInfo is fail! Retry time : " + Dec(static_cast<std::uint32_t>(round)));
    }
    if (result == 1) {
        setLogInfo(ctx, "\nVTLWriteMPInfoEx:Done.");
    } else {
        LogFail(ctx, kWriteMpInfoError, 1);
        // The report gets the wanted record and, right behind it, the one last read, so that the
        // two can be compared.
        LeaveInReport(ctx, status::kStepResultArea, record, kMpInfoRecordBytes);
        LeaveInReport(ctx, status::kStepResultArea + kMpInfoRecordBytes, readBack.data(), kMpInfoRecordBytes);
    }
    return result;
}

// Programs the blocks in parts of n. A command covers one range and its answer sets where the next
// begins, so the computed number of parts is only an upper limit. A non-null out must have room
// for the data of all parts, which is packed without gaps.
std::uint8_t PtestProgramDummyAll(DriveHandle* handle, const std::uint8_t* paramTable, const std::uint8_t* mode3Buffer,
                                  const std::uint8_t* totalStatus, std::uint8_t* out, std::uint16_t word3,
                                  std::uint16_t word4, std::uint8_t mode, LogCtx* ctx, std::uint16_t fblocksPerPart) {
    try {
        std::uint8_t result = 0;
        setLogInfo(ctx, "Program ALL Start : \n{");
        const std::uint32_t n = fblocksPerPart;
        const std::uint32_t e = kProgramAllFBlocks;
        std::uint32_t boundary = 0;
        if (mode <= 3) {
            word3 = 0;
            word4 = 1;
        }
        switch (mode) {
        case 0: setLogInfo(ctx, "Mode 0 : SLC Mode"); break;
        case 1: setLogInfo(ctx, "Mode 1 : TLC Mode (Not Ready)"); break;
        case 2: setLogInfo(ctx, "Mode 2 : Hybrid Mode (Not Ready)"); break;
        case 3: {
            std::vector<std::uint8_t> dummy(mode3Buffer + kMode3BytesAt, mode3Buffer + kMode3BytesAt + 512);
            if (wrVndrCmdWriteMemory(handle, dummy.data(), 0, 0, kMode3Address, 1) != 1)
                SetFirstError(ctx, kMode3RamError, 6);
            // The cap keeps e - boundary from wrapping in the part count below.
            boundary = std::min<std::uint32_t>(Le16(paramTable + param::kSysBlockCnt), e);
            setLogInfo(ctx, "Mode3 : SanDisk Dummy Mode");
            break;
        }
        default: break;
        }
        if (n == 0) return 1;   // no FBlocks per part: nothing to program
        // Counts are kept wide: a byte would wrap to 0 parts for small parts.
        std::uint32_t parts = e / n;
        // With a boundary of 100 and n = 1024 this gives 1 part up to the boundary, 3 full ones
        // after it and 1 for the rest, 5 in all. Other modes get 4096 / 1024 = 4.
        if (mode == 3) parts = (boundary + n - 1) / n + (e - boundary) / n + ((e - boundary + 1) % n != 0 ? 1 : 0);
        // n = 1024 gives 128 sectors; fewer than 8 blocks would give 0, hence the minimum of 1.
        const std::uint32_t sectorsPerCommand = std::max<std::uint32_t>(1, n * kStatusEntryBytes / 512);
        std::uint32_t start = 0;
        // Mode 3 starts with one open-ended command in part mode 0 and changes to part mode 3
        // after its answer, asking for n blocks at a time from then on.
        std::uint32_t last = mode == 3 ? 0xFFFF : n - 1;
        std::uint8_t partMode = mode == 3 ? 0 : mode;
        std::size_t outAt = 0;
        for (std::uint32_t p = 0; p < parts; ++p) {
            std::vector<std::uint8_t> data(std::size_t{sectorsPerCommand} * 512, 0);
            std::array<std::uint8_t, 512> header{};
            if (mode <= 3) {
                // The backup stays inside the 4,096-entry table, whatever range the part asks for.
                if (start >= e) {
                    setLogInfo(ctx, "}\n-->Program End");
                    break;
                }
                const std::uint32_t backupLast = std::min(last, e - 1);
                const std::uint32_t backupSectors = std::max<std::uint32_t>(1, (backupLast - start + 1) * kStatusEntryBytes / 512);
                std::vector<std::uint8_t> slice(std::size_t{backupSectors} * 512, 0);
                const std::size_t from = std::size_t{start} * kStatusEntryBytes;
                // At start 4095 one entry of 64 bytes is left while the slice has 512: only 64 are
                // copied and the rest stays zero.
                std::memcpy(slice.data(), totalStatus + from, std::min(slice.size(), std::size_t{e} * kStatusEntryBytes - from));
                if (wrVndrCmdWriteMemory(handle, slice.data(), kLegacyMemoryByIndex, 1, 0,
                                         static_cast<std::uint16_t>(backupSectors)) != 1) {
                    setLogInfo(ctx, "========>Write backup TotalBadBlockStatus Fail");
                    // A failed backup is recorded, but the part is still programmed.
                    SetFirstError(ctx, kProgramAllError, 5);
                } else {
                    setLogInfo(ctx, "========>Write backup TotalBadBlockStatus!! PartIndex: 0x" + getHexString(p, 2));
                }
            } else {
                setLogInfo(ctx, " Plz check Pretest Flow");
            }
            result = rdVndrCmdProgramDummy(handle, data.data(), static_cast<std::uint16_t>(sectorsPerCommand),
                                           static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(last), word3,
                                           word4, partMode, header.data(), 1);
            // These codes are recorded without ending the loop; header[0] decides that below.
            switch (header[1]) {
            case 0xE0:
                setLogInfo(ctx, " This Program part has TimeOut Case");
                SetFirstError(ctx, kProgramAllError, 1);
                break;
            case 0xFE:
                setLogInfo(ctx, " Program BLk Address Over");
                SetFirstError(ctx, kProgramAllError, 2);
                break;
            case 0xFF:
                setLogInfo(ctx, " Program Block Address Error");
                SetFirstError(ctx, kProgramAllError, 3);
                break;
            default:
                break;
            }
            if (header[0] != 1) {
                setLogInfo(ctx, "Plz check TSB SRAM!!");
                SetFirstError(ctx, kProgramAllError, 4);
                result = 0;
                break;
            }
            // The part's result data, never more than its own answer holds.
            const std::uint32_t offsetStart = Le32(header.data() + 16);
            const std::uint32_t offsetEnd = Le32(header.data() + 20);
            // An end at or before the start counts as no data instead of a huge unsigned length.
            const std::size_t bytes = offsetEnd > offsetStart ? std::min<std::size_t>(offsetEnd - offsetStart, data.size()) : 0;
            if (out && bytes) std::memcpy(out + outAt, data.data(), bytes);
            outAt += bytes;
            // Unsigned subtraction stays right across one wrap of the counter: 0x10 - 0xFFFFFFF0
            // gives 32.
            const std::uint32_t micros = Le32(header.data() + 12) - Le32(header.data() + 8);
            setLogInfo(ctx, "Program Pass!! PartIndex: 0x" + getHexString(p, 2) + " Program Time : " + Dec(micros) + " us");
            if (mode == 3) partMode = 3;
            // Signed, so that a total of 0 becomes a limit of -1 and ends the loop instead of
            // wrapping.
            const std::int64_t total = Be16(header.data() + 64);
            // If the answer holds 1023 here, the next part with n = 1024 runs from 1024 to 2047,
            // or to 1499 when the total is 1500.
            start = static_cast<std::uint32_t>(Be16(header.data() + 34)) + 1;
            last = start + n - 1;
            if (static_cast<std::int64_t>(last) > total - 1) last = static_cast<std::uint32_t>(std::max<std::int64_t>(total - 1, 0));
            if (static_cast<std::int64_t>(start) > total - 1) {
                setLogInfo(ctx, "}\n-->Program End");
                break;
            }
        }
        // This is the result of the last command, so errors recorded for earlier parts do not show
        // in it. It is 0 if no part ran, as with n above 4096 outside mode 3.
        return result;
    } catch (...) {
        showErrorBox("Func:PtestProgramDummyAll Error");
        return 0;
    }
}

}  // namespace fabprobe
