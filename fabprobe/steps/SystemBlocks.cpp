#include "steps/SystemBlocks.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/LittleEndian.h"
#include "frame/StepExport.h"
#include "steps/BadBlockTables.h"

namespace fabprobe {
namespace {

// Modes of the proof's commands, as the test firmware defines them.
constexpr std::uint8_t kEraseMode = 0x84;
constexpr std::uint8_t kProgramMode = 0xC5;
constexpr std::uint8_t kCheckSumMode = 0x8D;
constexpr std::uint8_t kPlaneFlag = 0x80;
constexpr std::uint16_t kProvenPages = 16;
constexpr std::uint8_t kTestByte = 0x55;
constexpr std::uint8_t kCerMode = 0x04;   // ParamTable option bits B, bit 2
// A proof that could not run to a verdict (an exception, an address the table cannot split):
// it fails without a code of its own.
constexpr std::uint8_t kNoVerdict = 0xFF;
constexpr std::uint8_t kProven = 0;

// A status entry byte names four channels, four CEs and four planes; its bits eight dies.
constexpr std::uint8_t kEntryChannels = 4;
constexpr std::uint8_t kEntryCes = 4;
constexpr std::uint8_t kEntryPlanes = 4;
constexpr std::uint8_t kEntryDies = 8;

std::string Dec(std::uint32_t value) { return std::to_string(value); }

// One candidate: its split (logical channel and CE, as the commands carry them) and the
// physical channel and CE that index the status tables and the report.
struct Candidate {
    SysBlockAddress at;
    std::uint8_t phyChannel = 0;
    std::uint8_t phyCe = 0;

    std::size_t EntryByte() const {
        return static_cast<std::size_t>(at.fblock) * kStatusEntryBytes + phyChannel * 16u + phyCe * 4u + at.plane;
    }
    std::uint8_t DieBit() const { return static_cast<std::uint8_t>(1u << at.die); }
};

bool Locate(const std::uint8_t* paramTable, std::uint16_t index, Candidate& candidate) {
    if (!tranSysBlockAddr(paramTable, index, &candidate.at)) return false;
    candidate.phyChannel = getPhyChannel(paramTable, candidate.at.channel);
    candidate.phyCe = getPhyCe(paramTable, candidate.at.ce);
    return candidate.phyChannel < kEntryChannels && candidate.phyCe < kEntryCes && candidate.at.plane < kEntryPlanes &&
           candidate.at.die < kEntryDies;
}

std::string Location(const Candidate& c) {
    return " : FBlock=" + Dec(c.at.fblock) + ", logical Intlv=" + Dec(c.at.way) + ", physical Die=" + Dec(c.at.die) +
           ", physical Ch=" + Dec(c.phyChannel) + ", physical Ce=" + Dec(c.phyCe) + ",Plane=" + Dec(c.at.plane);
}

std::string EraseLine(const char* head, const Candidate& c) {
    return head + Dec(c.at.fblock) + ", Plane:" + Dec(c.at.plane) + ", Intlv:" + Dec(c.at.way) +
           ", Ch:" + Dec(c.at.channel) + ", Ce:" + Dec(c.at.ce) + ", Die:" + Dec(c.at.die) + "] ";
}

// Erase, sixteen pages of the test pattern, the drive's checksum against the host's sum.
std::uint8_t Prove(DriveRef drive, const std::uint8_t* paramTable, std::uint16_t index, LogCtx* ctx) {
    Candidate c;
    if (!Locate(paramTable, index, c)) return kNoVerdict;
    const SysBlockAddress& a = c.at;
    std::uint8_t debug[debuginfo::kSize] = {};
    const std::uint32_t dataSectors = paramTable[param::kSectorsPerPage];
    if (nonDataVendorCmdErasePhysicalBlock(drive, debug, 1, a.fblock, a.channel, a.ce, a.die,
                                           static_cast<std::uint8_t>(a.plane | kPlaneFlag), kEraseMode,
                                           ctx) != kResultDone) {
        setLogInfo(ctx, EraseLine("Physical Erase Plane Failed!!! [Block:=", c));
        return sysblocksub::kEraseFailed;
    }
    setLogInfo(ctx, EraseLine("Physical Erase Plane OK. [Block:=", c));

    // One page: the data sectors and the spare sector behind them, all of the test byte.
    std::vector<std::uint8_t> page(static_cast<std::size_t>(dataSectors + 1) * kSectorBytes, kTestByte);
    const std::uint32_t pageSum = dataSectors * kSectorBytes * kTestByte;
    std::uint32_t sum = 0;
    for (std::uint16_t p = 0; p < kProvenPages; ++p) {
        sum += pageSum;
        if (dataOutVendorCmdWritePhysicalPage(drive, page.data(), dataSectors + 1, debug, 1, a.fblock, p, a.channel,
                                              a.ce, a.die, static_cast<std::uint8_t>(a.plane | kPlaneFlag), 0,
                                              kProgramMode, ctx) != kResultDone) {
            setLogInfo(ctx, "Program FlashPage Fail!!! [Block:" + Dec(a.fblock) + ", Plane:" + Dec(a.plane) +
                                ", Intlv:" + Dec(a.way) + ", Ch:" + Dec(a.channel) + ", Page:" + Dec(p) + "] ");
            return sysblocksub::kProgramFailed;
        }
    }
    setLogInfo(ctx, "Program FlashPage OK.");
    setLogInfo(ctx, "VerifySysBlk Buf Check Sum: 0x" + getHexString(sum, 8));

    std::vector<std::uint8_t> answer(page.size(), 0);
    if (dataInVendorCmdInfoCheckSum(drive, kProvenPages, answer.data(), dataSectors + 1, debug, 1, a.fblock, a.channel,
                                    a.ce, a.die, static_cast<std::uint8_t>(a.plane & ~kPlaneFlag), 0, 0, kCheckSumMode,
                                    ctx) != kResultDone)
        return sysblocksub::kCheckSumReadFailed;
    setLogInfo(ctx, "PtestCompareInfoCheckSum Info Block Address:[Block:" + Dec(a.fblock) + "Plane:" + Dec(a.plane) +
                        "Intlv:" + Dec(a.way) + "Ce:" + Dec(a.ce) + "Die:" + Dec(a.die) + "Ch:" + Dec(a.channel));
    setLogInfo(ctx, "Info Block " + getHexString(index, 1) + ".Check Sum = 0x" + getHexString(answer[3], 2) +
                        getHexString(answer[2], 2) + getHexString(answer[1], 2) + getHexString(answer[0], 2));
    if (ReadLe32(answer.data()) != sum) {
        setLogInfo(ctx, "Verify Sys Blk Fail_Check sum is Different : InfoBlock" + getHexString(index, 1));
        return sysblocksub::kCheckSumDiffers;
    }
    return kProven;
}

// The caller learns which channel and CE lost a candidate from the report's result area.
void MarkFailedPosition(LogCtx* ctx, const Candidate& c) {
    if (!ctx) return;
    const std::size_t at = status::kStepResultArea + c.phyChannel * 4u + c.phyCe;
    if (at < ctx->size) ctx->status[at] = 1;
}

}  // namespace

std::uint8_t PtestVerifySysBlk(DriveRef drive, const std::uint8_t* paramTable, std::uint16_t index, LogCtx* ctx) {
    setLogInfo(ctx, "\nPtestVerifySysBlk:Enter.");
    std::uint8_t verdict = kNoVerdict;
    try {
        verdict = Prove(drive, paramTable, index, ctx);
    } catch (...) {
        verdict = kNoVerdict;
    }
    if (verdict == kProven) {
        setLogInfo(ctx, "Verify Sys Blk_PtestCompareInfoCheckSum Done!");
    } else if (verdict != kNoVerdict) {
        SetFirstError(ctx, kSysBlockError, verdict);
        setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(verdict, 2) + ")");
    }
    setLogInfo(ctx, "PtestVerifySysBlk:completed.\n");
    return verdict == kProven ? 1 : 0;
}

std::uint8_t PtestSetSystemBlockAndBoundaryBlock(DriveRef drive, std::uint8_t*, std::uint8_t* paramTable,
                                                 std::uint8_t* total, std::uint32_t, LogCtx* ctx) {
    // Without the tables there is nothing to choose from: the export's handler reports it.
    if (!paramTable || !total) throw std::invalid_argument("PtestSetSystemBlockAndBoundaryBlock: missing table");
    ParamTableView table(paramTable);
    const bool cer = (table.U8(param::kOptionBitsB) & kCerMode) != 0;
    const std::uint8_t dies = std::min<std::uint8_t>(table.DiesPerCe(), kEntryDies);
    // One counter serves all eight system blocks: a later one never reuses an earlier candidate.
    std::uint16_t counter = 0;
    std::size_t taken = 0;
    for (std::size_t sysIdx = 0; sysIdx < param::kSysIdxCount; ++sysIdx) {
        bool found = false;
        for (; !found && counter < kSysBlockCandidates; ++counter) {
            Candidate c;
            if (!Locate(paramTable, counter, c)) {
                setLogInfo(ctx, "System block Index " + Dec(static_cast<std::uint32_t>(sysIdx)) +
                                    ": the ParamTable cannot address candidate " + Dec(counter));
                return 0;
            }
            const std::size_t at = c.EntryByte();
            if (total[at] & c.DieBit()) continue;
            const std::string where = Dec(static_cast<std::uint32_t>(sysIdx)) + Location(c);
            if (PtestVerifySysBlk(drive, paramTable, counter, ctx) != 1) {
                setLogInfo(ctx, "This FBlock is bad block " + where);
                total[at] |= c.DieBit();
                MarkFailedPosition(ctx, c);
                continue;
            }
            if (cer && c.at.die != 0) {
                setLogInfo(ctx, "CER only use Die 0, other dies are used to copy the die0 data, block Index " + where);
                continue;
            }
            table.SetSysIdx(sysIdx, static_cast<std::uint8_t>(counter));
            setLogInfo(ctx, (cer ? "CER System block Index " : "System block Index ") + where);
            // The information-block copies keep the same block on the other dies for their
            // die copies.
            if (cer && sysIdx < 2)
                for (std::uint8_t die = 1; die < dies; ++die) total[at] |= static_cast<std::uint8_t>(1u << die);
            found = true;
            ++taken;
        }
    }
    std::uint16_t fblock = 0;
    std::uint8_t plane = 0, way = 0, channel = 0;
    if (!tranSysBlockAddr(paramTable, table.SysIdx(param::kSysIdxCount - 1), &fblock, &plane, &way, &channel)) return 0;
    table.SetSysBlockCnt(static_cast<std::uint16_t>(fblock + 1));
    setLogInfo(ctx, "Done!");
    // Every system block found is success, also when the last one was the last candidate.
    return taken == param::kSysIdxCount ? 1 : 0;
}

}  // namespace fabprobe

extern "C" {

FABPROBE_API uint8_t VtlPtestSetSystemBlockAndBoundaryBlock(DriveRef drive, uint8_t* driveSettingTable,
                                                            uint8_t* paramTable, uint8_t* totalStatus,
                                                            uint32_t totalSectors, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestSetSystemBlockAndBoundaryBlock Error", HandlerKind::Box,
                         [&](LogCtx* ctx) {
                             return PtestSetSystemBlockAndBoundaryBlock(drive, driveSettingTable, paramTable,
                                                                        totalStatus, totalSectors, ctx);
                         });
}

}  // extern "C"
