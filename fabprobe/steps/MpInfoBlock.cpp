/*
 * Erases one system block and programs the same page image into its SLC pages in turn, so each of
 * them starts with a copy of the record. WriteBody checks its input, erases, builds the image and
 * programs it, and answers with a sub-code in which 0 means success. PtestWriteMPInfo turns that
 * into the 1 or 0 of a step and, on failure, puts the sub-code and a copy of the record in the
 * report. The exported function runs this inside the shared step frame.
 */
#include "steps/MpInfoBlock.h"

#include <algorithm>
#include <cstring>

#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/StepExport.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

constexpr std::uint8_t kSubEraseFailed = 1;
constexpr std::uint8_t kSubProgramFailed = 2;
// Pages below 8 KB cannot hold the record; writing part of it would pass for a whole record.
constexpr std::uint8_t kSubPageTooSmall = 3;

std::string ProgramText(const SysBlockAddress& a, std::uint32_t page) {
    return "[Block:=" + std::to_string(a.fblock) + ", Plane:" + std::to_string(a.plane) +
           ", Intlv:" + std::to_string(a.way) + ", Ch:" + std::to_string(a.channel) +
           ", Page:" + std::to_string(page) + "] ";
}

// The checks that can refuse the job stand before the erase, so a null argument, a short page or
// an unresolved block leaves the flash as it was. Null arguments and an unresolved block share the
// sub-code of a failed erase; a real erase failure also logs its address.
std::uint8_t WriteBody(DriveRef drive, const std::uint8_t* mpInfo, const std::uint8_t* paramTable, LogCtx* ctx) {
    if (!mpInfo || !paramTable) return kSubEraseFailed;
    const ParamTableReader<const std::uint8_t> table(paramTable);
    const std::uint32_t s = table.U8(param::kSectorsPerPage);
    // With 512-byte sectors, 16 sectors give 8192 bytes and just fit; 8 sectors give 4096 and are
    // refused.
    if (std::size_t{s} * kSectorBytes < kMpInfoBytes) {
        setLogInfo(ctx, "PtestWriteMPInfo::Page of " + std::to_string(s) + " sectors is smaller than MPInfo");
        return kSubPageTooSmall;
    }
    const SystemBlock block = SplitSystemBlock(paramTable, table.U8(param::kSysIdxTable + 2));
    if (!block.ok) return kSubEraseFailed;
    const SysBlockAddress& a = block.address;
    const std::uint8_t plane = static_cast<std::uint8_t>(a.plane | kSystemPlaneFlag);
    auto page = Sectors(s + 1);
    auto debug = Sectors(1);
    if (nonDataVendorCmdErasePhysicalBlock(drive, debug.data(), 1, a.fblock, a.channel, a.ce, a.die, plane,
                                           kMpInfoEraseMode, ctx) != 1) {
        setLogInfo(ctx, "PtestWriteMPInfo::VndrCmdEraseBlock Fail. " + EraseAddressText(a, a.die));
        return kSubEraseFailed;
    }
    setLogInfo(ctx, "VndrCmdEraseBlock OK. " + EraseAddressText(a, a.die));
    // Every page is an identical copy; only the spare slot of the block's plane is set.
    std::memcpy(page.data(), mpInfo, kMpInfoBytes);
    // The spare sector follows the s data sectors, and this test keeps the slot inside it. A plane
    // number whose slot would end beyond that sector leaves both marks unset, and the page is
    // still programmed.
    if (std::size_t{a.plane} * spare::kSlotBytes + spare::kSlotBytes <= kSectorBytes) {
        std::uint8_t* slot = page.data() + std::size_t{s} * kSectorBytes + std::size_t{a.plane} * spare::kSlotBytes;
        slot[spare::kInfoId] = spare::kMpInfoPageId;
        slot[spare::kBlockId] = spare::kMpInfoPageId;
    }
    const std::uint32_t pages = table.U16(param::kPagePerSlcBlock);
    // The first page that fails ends the loop; the pages before it stay programmed.
    for (std::uint32_t p = 0; p < pages; ++p) {
        if (dataOutVendorCmdWritePhysicalPage(drive, page.data(), s + 1, debug.data(), 1, a.fblock,
                                              static_cast<std::uint16_t>(p), a.channel, a.ce, a.die, plane, 0,
                                              kSystemPageMode, ctx) != 1) {
            setLogInfo(ctx, "PtestWriteMPInfo::VndrCmdProgramFlashPage Fail!! " + ProgramText(a, p));
            return kSubProgramFailed;
        }
    }
    setLogInfo(ctx, "VndrCmdProgramFlashPage OK " + ProgramText(a, pages));
    return 0;
}

}  // namespace

std::uint8_t PtestWriteMPInfo(DriveRef drive, const std::uint8_t* mpInfo, const std::uint8_t* paramTable,
                              LogCtx* ctx) {
    setLogInfo(ctx, "Enter PtestWriteMPInfo:");
    const std::uint8_t sub = WriteBody(drive, mpInfo, paramTable, ctx);
    if (sub == 0) {
        setLogInfo(ctx, "PtestWriteMPInfo done.\n");
        return 1;
    }
    SetFirstError(ctx, kWriteMpInfoErrorCode, sub);
    setLogInfo(ctx, FailLine(sub));
    // The program keeps the record that failed from the report.
    if (ctx && ctx->status && mpInfo && status::kStepResultArea + kMpInfoBytes <= ctx->size)
        std::memcpy(ctx->status + status::kStepResultArea, mpInfo, kMpInfoBytes);
    return 0;
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestWriteMpInfo(DriveRef drive, uint8_t* mpInfo, uint32_t notRead,
                                                    uint8_t* paramTable, uint8_t* report) {
    using namespace fabprobe;
    (void)notRead;
    return RunStepExport(report, "Func:VTLWriteMPInfo Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestWriteMPInfo(drive, mpInfo, paramTable, ctx);
    });
}
