/*
 * Compares an image with what the drive holds by byte sum: the host adds up the image's bytes,
 * then the drive is asked for its own sum over the same number of pages in each of two info
 * blocks. CompareBody stops at the first failed command or mismatch and returns a sub code, which
 * PtestCompareInfoCheckSum turns into 1 or 0. It is of use only after the image has been written,
 * with the same image and table.
 */
#include "steps/InfoCheckSum.h"

#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/StepExport.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

constexpr std::uint8_t kSubCommandFailed = 8;
constexpr std::uint8_t kSubDifferent = 9;

// Marks the channel and CE of a copy that differs in the report's step result area.
void MarkDifferentCopy(LogCtx* ctx, const SysBlockAddress& a) {
    if (!ctx || !ctx->status) return;
    // Four entries per channel: channel 2, CE 1 marks entry 9. The mark is dropped when it falls
    // outside the area or the report's own size.
    const std::size_t offset = std::size_t{a.channel} * 4 + a.ce;
    const std::size_t at = status::kStepResultArea + offset;
    if (offset < status::kStepResultAreaSize && at < ctx->size) ctx->status[at] = 1;
}

// Returns 0 for success. Only the blocks in table entries 0 and 1 are asked; further die copies
// and rewritten blocks are not compared.
std::uint8_t CompareBody(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                         std::uint32_t imageSectors, LogCtx* ctx) {
    const std::uint32_t s = paramTable ? paramTable[param::kSectorsPerPage] : 0;
    if (s == 0 || (!image && imageSectors)) return kSubCommandFailed;
    auto receive = Sectors(s + 1);
    auto debug = Sectors(1);
    // Covers the image's own bytes while the drive sums whole pages, so the two agree on a
    // part-filled last page only if the rest of it adds nothing.
    const std::uint32_t hostSum = image ? ByteSum(image, std::size_t{imageSectors} * kSectorBytes) : 0;
    setLogInfo(ctx, "InfoBlockBuf Info Check Sum: 0x" + getHexString(hostSum, 8));
    const std::uint16_t pages = static_cast<std::uint16_t>((std::uint64_t{imageSectors} + s - 1) / s);
    for (std::uint32_t sysIdx = 0; sysIdx < 2; ++sysIdx) {
        const SystemBlock block = SplitSystemBlock(paramTable, paramTable[param::kSysIdxTable + sysIdx]);
        if (!block.ok) return kSubCommandFailed;
        const SysBlockAddress& a = block.address;
        if (dataInVendorCmdInfoCheckSum(drive, pages, receive.data(), s + 1, debug.data(), 1, a.fblock, a.channel,
                                        a.ce, a.die, a.plane, 0, paramTable[param::kSeedTabStartPage],
                                        kInfoCheckSumMode, ctx) == 0)
            return kSubCommandFailed;
        setLogInfo(ctx, "PtestCompareInfoCheckSum Info Block Address:[Block:" + std::to_string(a.fblock) +
                            "Plane:" + std::to_string(a.plane) + "Intlv:" + std::to_string(a.way) +
                            "Ce:" + std::to_string(a.ce) + "Die:" + std::to_string(a.die) +
                            "Ch:" + std::to_string(a.channel));
        // Little-endian: bytes 78 56 34 12 give 0x12345678. The cast on the top byte keeps the
        // shift out of the sign bit of an int.
        const std::uint32_t driveSum = receive[0] | receive[1] << 8 | receive[2] << 16 |
                                       static_cast<std::uint32_t>(receive[3]) << 24;
        setLogInfo(ctx, "Info Block " + getHexString(sysIdx, 1) + ".Check Sum = 0x" + getHexString(driveSum, 8));
        // One mismatch ends the check, so the second block may not have been asked.
        if (driveSum != hostSum) {
            setLogInfo(ctx, "Check sum is Different : InfoBlock" + getHexString(sysIdx, 1));
            MarkDifferentCopy(ctx, a);
            return kSubDifferent;
        }
    }
    return 0;
}

}  // namespace

std::uint8_t PtestCompareInfoCheckSum(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                                      std::uint32_t imageSectors, LogCtx* ctx) {
    setLogInfo(ctx, "\nPtestCompareInfoCheckSum:Enter.");
    const std::uint8_t sub = CompareBody(drive, paramTable, image, imageSectors, ctx);
    if (sub != 0) {
        SetFirstError(ctx, kInfoCheckSumErrorCode, sub);
        setLogInfo(ctx, FailLine(sub));
        return 0;
    }
    setLogInfo(ctx, "PtestCompareInfoCheckSum Done!");
    return 1;
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestCompareInfoCheckSum(DriveRef drive, uint8_t* paramTable, uint8_t* image,
                                                            uint32_t imageSectors, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestCompareInfoCheckSum Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestCompareInfoCheckSum(drive, paramTable, image, imageSectors, ctx);
    });
}
