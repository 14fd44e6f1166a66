/*
 * Erases and programs system blocks on the drive: the information block's image page by page, then
 * one marker page for the index block. The body behind PtestSaveInfoBlock checks the sizes, picks
 * target blocks from the parameter table and lets BlockWriter erase and fill each one. Sub codes
 * travel back up, 0xFF standing for success, and become a result of 1 or 0. Two exports go on to
 * the index block, but only after the image write returned 1; the swap export instead dumps the
 * image from the drive, patches two sections and writes it back.
 */
#include "steps/InfoBlockWrite.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/ErrorBox.h"
#include "frame/StepExport.h"
#include "steps/SysBlockDump.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

// Zero is a real failure here, so success inside the write path is 0xFF; a plain test for nonzero
// would take a failed erase for a good one.
constexpr std::uint8_t kSubEraseFailed = 0;
constexpr std::uint8_t kSubProgramFailed = 1;
// The image has more pages than one SLC block: the pages past its end could not be written.
constexpr std::uint8_t kSubImageTooLarge = 2;
constexpr std::uint8_t kSubIndexEraseFailed = 4;

// Holds the buffers and image facts shared by the target blocks, so one page buffer serves block
// after block. It is filled by position, so the order of the fields has to match the braces in
// SaveInfoBlockBody. The pointers are borrowed and must outlive it; infoDataType needs at least
// imagePages entries.
struct BlockWriter {
    DriveRef drive;
    const std::uint8_t* infoDataType;
    const std::uint8_t* image;
    std::uint64_t imageBytes;
    std::uint32_t imagePages;
    std::uint32_t s;
    std::uint32_t pagesPerBlock;
    LogCtx* ctx;
    std::vector<std::uint8_t> page;  // S data sectors and the spare sector
    std::vector<std::uint8_t> debug = Sectors(1);

    // Erases and programs one physical block; 0xFF = written, else the sub code that ends the step.
    std::uint8_t Write(const SysBlockAddress& a, std::uint8_t die) {
        // The flag goes only into the plane sent with the commands; the slot offset below needs
        // the bare plane number.
        const std::uint8_t plane = static_cast<std::uint8_t>(a.plane | kSystemPlaneFlag);
        // NAND pages can be programmed only after their block is erased, so a failed erase gives
        // up before a page is sent.
        if (nonDataVendorCmdErasePhysicalBlock(drive, debug.data(), 1, a.fblock, a.channel, a.ce, die, plane,
                                               kInfoEraseMode, ctx) != 1) {
            setLogInfo(ctx, "Physical Erase Plane Failed!!! " + EraseAddressText(a, die));
            return kSubEraseFailed;
        }
        setLogInfo(ctx, "Physical Erase Plane OK. " + EraseAddressText(a, die));
        const std::uint64_t pageBytes = std::uint64_t{s} * kSectorBytes;
        // Runs over the whole block, not just the image. With 100 image pages in a block of 128,
        // pages 100 to 127 are still programmed, with 0xFF data and type 0xFF.
        for (std::uint32_t p = 0; p < pagesPerBlock; ++p) {
            std::uint8_t* spareSector = page.data() + pageBytes;
            std::memset(spareSector, 0, kSectorBytes);
            std::uint8_t* slot = spareSector + std::size_t{a.plane} * spare::kSlotBytes;
            // The plane picks the slot within the one spare sector; a plane whose slot would end
            // past the sector gets no identifiers.
            if (std::size_t{a.plane} * spare::kSlotBytes + spare::kSlotBytes <= kSectorBytes) {
                slot[spare::kInfoId] = spare::kInfoPageId;
                slot[spare::kBlockId] = spare::kInfoPageId;
                // Pages past the image carry no section: 0xFF, as the map's boot pages.
                slot[spare::kInfoDataType] = p < imagePages ? infoDataType[p] : 0xFF;
                slot[spare::kInfoPageNumber] = static_cast<std::uint8_t>(p);
            }
            if (p < imagePages) {
                // The last page of an image that is not a whole number of pages is padded with
                // zeros, which keep the drive's checksum equal to the image's.
                const std::uint64_t from = p * pageBytes;
                // With 4 sectors a page, a 10-sector image takes 3 pages: page 2 starts at sector
                // 8, copies the 2 sectors left and pads 2. The subtraction cannot go below zero,
                // because p < imagePages keeps the start inside the image.
                const std::uint64_t n = std::min(pageBytes, imageBytes - from);
                std::memcpy(page.data(), image + from, static_cast<std::size_t>(n));
                std::memset(page.data() + n, 0, static_cast<std::size_t>(pageBytes - n));
            } else {
                std::memset(page.data(), 0xFF, static_cast<std::size_t>(pageBytes));
            }
            // The first four pages take the boot mode, matching the four 0xFF entries that
            // InfoDataTypeFromParamTable puts at the start of its map.
            const std::uint8_t mode = p < 4 ? kBootPageMode : kSystemPageMode;
            // Sends the data sectors and the spare sector behind them in one command. There is no
            // retry: a failed page leaves the block part-written and ends the whole step.
            if (dataOutVendorCmdWritePhysicalPage(drive, page.data(), s + 1, debug.data(), 1, a.fblock,
                                                  static_cast<std::uint16_t>(p), a.channel, a.ce, die, plane, 0,
                                                  mode, ctx) == 0) {
                setLogInfo(ctx, "Program FlashPage Fail!!! " + ProgramAddressText(a, p));
                return kSubProgramFailed;
            }
        }
        setLogInfo(ctx, "Program FlashPage OK.");
        return 0xFF;
    }
};

// Refuses bad arguments and an image that is too large before the first erase, then writes the
// targets one after another. The first failing block stops the run, so blocks already written keep
// the new image while later ones are untouched.
std::uint8_t SaveInfoBlockBody(DriveRef drive, const std::uint8_t* infoDataType, const std::uint8_t* image,
                               std::uint32_t imageSectors, const std::uint8_t* paramTable, LogCtx* ctx) {
    // A null image is accepted with zero sectors; the pages then get the 0xFF filler. The type map
    // is required even so.
    if (!paramTable || (!image && imageSectors) || !infoDataType) return kSubProgramFailed;
    const ParamTableReader<const std::uint8_t> table(paramTable);
    const std::uint32_t s = table.U8(param::kSectorsPerPage);
    if (s == 0) return kSubProgramFailed;
    const std::uint32_t pages = static_cast<std::uint16_t>((std::uint64_t{imageSectors} + s - 1) / s);
    const std::uint32_t pagesPerBlock = table.U16(param::kPagePerSlcBlock);
    if (pages > pagesPerBlock) {
        setLogInfo(ctx, "InfoBlock pages " + std::to_string(pages) + " over PagePerSLCBlock " +
                            std::to_string(pagesPerBlock));
        return kSubImageTooLarge;
    }
    BlockWriter writer{drive, infoDataType, image, std::uint64_t{imageSectors} * kSectorBytes, pages, s,
                       pagesPerBlock, ctx, Sectors(s + 1)};
    // With bit 2 set, each info block is also written at the same address on the following dies:
    // die 0 with kDiesPerCe of 2 gives dies 0 and 1. Otherwise one copy is made, on the block's
    // own die.
    const bool cer = table.U8(param::kOptionBitsB) & 0x04;
    const std::uint32_t copies = cer ? table.U8(param::kDiesPerCe) : 1;
    for (std::uint32_t sysIdx = 0; sysIdx < 2; ++sysIdx) {
        const SystemBlock block = SplitSystemBlock(paramTable, table.U8(param::kSysIdxTable + sysIdx));
        if (!block.ok) return kSubEraseFailed;
        for (std::uint32_t c = 0; c < copies; ++c) {
            const std::uint8_t sub = writer.Write(block.address, static_cast<std::uint8_t>(block.address.die + c));
            if (sub != 0xFF) return sub;
        }
    }
    // Bit 0 asks for the image in further system blocks as well. These get no extra die copies,
    // even when bit 2 above is set.
    if (table.U8(param::kRewriteInfoBlock) & 0x01) {
        const std::uint32_t perFBlock =
            static_cast<std::uint8_t>(table.U8(param::kPlanes) * table.U8(param::kInterleaves));
        // 2 planes and 4 interleaves make 8 indexes per block number, so a kSysBlockCnt of 10
        // gives a bound of 80. If table entry 7 holds 20, indexes 21 to 79 are written; a start at
        // or past the bound writes nothing.
        const std::uint32_t bound = perFBlock * table.U16(param::kSysBlockCnt);
        for (std::uint32_t index = std::uint32_t{table.U8(param::kSysIdxTable + 7)} + 1; index < bound; ++index) {
            const SystemBlock block = SplitSystemBlock(paramTable, index);
            if (!block.ok) return kSubEraseFailed;
            const std::uint8_t sub = writer.Write(block.address, block.address.die);
            if (sub != 0xFF) return sub;
        }
    }
    return 0xFF;
}

}  // namespace

// Turns the body's sub code into 1 or 0. An exception ends as 0 too, but without a recorded error
// code or fail line.
std::uint8_t PtestSaveInfoBlock(DriveRef drive, const std::uint8_t* infoDataType, const std::uint8_t* image,
                                std::uint32_t imageSectors, const std::uint8_t* paramTable, LogCtx* ctx) {
    setLogInfo(ctx, "\nVTLPtestSaveInfoBlock:Enter.");
    setLogInfo(ctx, "VTLPtestSaveInfoBlock::PtestSaveInfoBlock");
    std::uint8_t result = 0;
    try {
        const std::uint8_t sub = SaveInfoBlockBody(drive, infoDataType, image, imageSectors, paramTable, ctx);
        if (sub == 0xFF) {
            setLogInfo(ctx, "PtestSaveInfoBlock Done!");
            result = 1;
        } else {
            SetFirstError(ctx, kSaveInfoBlockErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, "VTLPtestSaveInfoBlock::PtestSaveIdxBlock");
    return result;
}

// Erases the block named by entry 3 of the system index table and programs just its page 0. The
// exports call it only once the info block is written. It has no catch of its own, so an exception
// passes to the caller.
std::uint8_t PtestSaveIdxBlock(DriveRef drive, const std::uint8_t* paramTable, LogCtx* ctx) {
    const auto fail = [ctx](std::uint8_t sub) -> std::uint8_t {
        SetFirstError(ctx, kSaveInfoBlockErrorCode, sub);
        setLogInfo(ctx, FailLine(sub));
        return 0;
    };
    setLogInfo(ctx, "\nVTLPtestSaveIdxBlock:Enter.");
    setLogInfo(ctx, "VTLPtestSaveInfoBlock::VTLPtestSaveIdxBlock");
    if (!paramTable || paramTable[param::kSectorsPerPage] == 0) return fail(kSubProgramFailed);
    const std::uint32_t s = paramTable[param::kSectorsPerPage];
    const SystemBlock block = SplitSystemBlock(paramTable, paramTable[param::kSysIdxTable + 3]);
    if (!block.ok) return fail(kSubIndexEraseFailed);
    const SysBlockAddress& a = block.address;
    const std::uint8_t plane = static_cast<std::uint8_t>(a.plane | kSystemPlaneFlag);
    auto debug = Sectors(1);
    if (nonDataVendorCmdErasePhysicalBlock(drive, debug.data(), 1, a.fblock, a.channel, a.ce, a.die, plane,
                                           kInfoEraseMode, ctx) == 0) {
        setLogInfo(ctx, "Physical Erase Plane Failed!!! " + EraseAddressText(a, a.die));
        return fail(kSubIndexEraseFailed);
    }
    setLogInfo(ctx, "Physical Erase Plane OK. " + EraseAddressText(a, a.die));
    // The index marker: the firmware finds it at boot and starts its own index pages from it.
    auto page = Sectors(s + 1);
    if (std::size_t{a.plane} * spare::kSlotBytes + spare::kSlotBytes <= kSectorBytes) {
        std::uint8_t* slot = page.data() + std::size_t{s} * kSectorBytes + std::size_t{a.plane} * spare::kSlotBytes;
        // Order matters: the fill covers bytes 0 to 11, the marker bytes 12 to 15, and the id and
        // tag go in last so that neither can overwrite them.
        std::memset(slot, 0xFF, 12);
        const std::uint8_t marker[] = {0x5A, 0xAA, 0x5A, 0xAA};
        std::memcpy(slot + 12, marker, sizeof marker);
        slot[spare::kBlockId] = spare::kIndexPageId;
        slot[spare::kIndexTag] = spare::kIndexPageTag;
    }
    if (dataOutVendorCmdWritePhysicalPage(drive, page.data(), s + 1, debug.data(), 1, a.fblock, 0, a.channel, a.ce,
                                          a.die, plane, 0, kSystemPageMode, ctx) == 0) {
        setLogInfo(ctx, "Program FlashPage Fail!!! " + ProgramAddressText(a, 0, false));
        return fail(kSubProgramFailed);
    }
    setLogInfo(ctx, "Program FlashPage OK.");
    setLogInfo(ctx, "PtestSaveIdxBlock Done!");
    return 1;
}

// A section runs from its own start page up to the next section's, so the start pages must rise in
// the order used here. With starts of 10 and 12 for the first two, pages 4 to 9 get type 0 and
// pages 10 and 11 get type 1. Two equal starts make an empty section, and ranges are clipped to
// the map's length.
std::vector<std::uint8_t> InfoDataTypeFromParamTable(const std::uint8_t* paramTable, std::uint32_t pages) {
    std::vector<std::uint8_t> map(pages, 0);
    // Without a table there are no start pages; the write step refuses the table itself.
    if (!paramTable) return map;
    const auto b = [paramTable](std::size_t at) -> std::uint32_t { return paramTable[at]; };
    const auto fill = [&map, pages](std::uint32_t from, std::uint32_t to, std::uint8_t type) {
        for (std::uint32_t p = from; p < std::min(to, pages); ++p) map[p] = type;
    };
    fill(0, 4, 0xFF);
    fill(4, b(param::kOrgBadBlkStatusStartPage), 0);
    fill(b(param::kOrgBadBlkStatusStartPage), b(param::kEraseStatusStartPage), 1);
    fill(b(param::kEraseStatusStartPage), b(param::kTotalBadBlkStatusStartPage), 2);
    fill(b(param::kTotalBadBlkStatusStartPage), b(param::kBadBlockBitMapStartPage), 4);
    fill(b(param::kBadBlockBitMapStartPage), b(param::kTotalDiffAddrStartPage), 5);
    fill(b(param::kTotalDiffAddrStartPage), b(param::kOpRomStartPage), 6);
    fill(b(param::kOpRomStartPage), b(param::kRdtStartPage), 7);
    fill(b(param::kRdtStartPage), b(param::kIspCore1StartPage), 8);
    fill(b(param::kIspCore1StartPage), pages, 9);
    return map;
}

}  // namespace fabprobe

using namespace fabprobe;

// The caller supplies the type map, which must have an entry for each image page. The completed
// line is logged after a failure as well, so only the result tells the outcome.
extern "C" FABPROBE_API uint8_t VtlPtestSaveInfoBlock(DriveRef drive, uint8_t* infoDataType, uint8_t* image,
                                                      uint32_t imageSectors, uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSaveInfoBlock Error", HandlerKind::Box, [&](LogCtx* ctx) {
        std::uint8_t result = PtestSaveInfoBlock(drive, infoDataType, image, imageSectors, paramTable, ctx);
        if (result == 1) result = PtestSaveIdxBlock(drive, paramTable, ctx);
        setLogInfo(ctx, "VTLPtestSaveInfoBlock:completed.\n");
        return result;
    });
}

extern "C" FABPROBE_API uint8_t VtlPtestSaveInfoBlockOnly(DriveRef drive, uint8_t* image, uint32_t imageSectors,
                                                          uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSaveInfoBlockOnly Error", HandlerKind::Box, [&](LogCtx* ctx) {
        const std::uint32_t s = paramTable ? paramTable[param::kSectorsPerPage] : 0;
        // Zero sectors per page would divide by zero; the count becomes 0 instead, and the write
        // step then refuses the table.
        const std::uint32_t pages = s ? static_cast<std::uint32_t>((std::uint64_t{imageSectors} + s - 1) / s) : 0;
        const std::vector<std::uint8_t> map = InfoDataTypeFromParamTable(paramTable, pages);
        std::uint8_t result = PtestSaveInfoBlock(drive, map.data(), image, imageSectors, paramTable, ctx);
        if (result == 1) result = PtestSaveIdxBlock(drive, paramTable, ctx);
        setLogInfo(ctx, "VtlPtestSaveInfoBlockOnly:completed.\n");
        return result;
    });
}

// The image buffer is first the target of the dump and then the source of the write-back, so it
// must be able to hold a full dump. The index block is not rewritten.
extern "C" FABPROBE_API uint8_t VtlPtestSwapInfoBlock(DriveRef drive, uint8_t* image, uint16_t* outSectors,
                                                      uint8_t* ispCore0, uint32_t ispCore0Sectors, uint8_t* ispCore1,
                                                      uint32_t ispCore1Sectors, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSwapInfoBlock Error", HandlerKind::Box, [&](LogCtx* ctx) -> std::uint8_t {
        std::vector<std::uint8_t> table(param::kSize, 0);
        std::vector<std::uint8_t> badInfo(kBadInfoBufferBytes, 0);
        std::vector<std::uint8_t> work(0x48000, 0);
        std::uint8_t flag = 0;
        std::uint16_t boundary = 0;
        // A successful dump is not enough: the flag must also say that the info block was dumped,
        // or there is no image to patch.
        if (PtestDumpSysBlock2(drive, table.data(), image, work.data(), badInfo.data(), &flag, &boundary, ctx) != 1 ||
            !(flag & kDumpedInfoBlock)) {
            setLogInfo(ctx, "VTLPtestSwapInfoBlock:PtestDumpSysBlock2 Fail.\n");
            return 0;
        }
        const std::uint32_t s = table[param::kSectorsPerPage];
        // The ISPCore0 section is taken to span 64 pages.
        const std::uint32_t pages = std::uint32_t{table[param::kIspCore0StartPage]} + 64;
        // With ISPCore0 at page 40 and 32 sectors a page, the image is 104 pages or 3328 sectors,
        // and the core starts at sector 1280.
        const std::uint64_t imageBytes = std::uint64_t{s} * pages * kSectorBytes;
        const std::uint64_t core0At = std::uint64_t{table[param::kIspCore0StartPage]} * s * kSectorBytes;
        const std::uint64_t core1At = std::uint64_t{table[param::kIspCore1StartPage]} * s * kSectorBytes;
        // The cores come from the caller and their places from the drive: both must stay within
        // the image that is written back, or they would overwrite the caller's memory past it.
        if (imageBytes > kDumpBufferBytes || core0At + std::uint64_t{ispCore0Sectors} * kSectorBytes > imageBytes ||
            core1At + std::uint64_t{ispCore1Sectors} * kSectorBytes > imageBytes || (!ispCore0 && ispCore0Sectors) ||
            (!ispCore1 && ispCore1Sectors)) {
            setLogInfo(ctx, "VTLPtestSwapInfoBlock:ISP core does not fit the InfoBlock.\n");
            return 0;
        }
        const std::uint16_t sectors = static_cast<std::uint16_t>(s * pages);
        if (outSectors) *outSectors = sectors;
        const std::vector<std::uint8_t> map = InfoDataTypeFromParamTable(table.data(), pages);
        // Patched only after both cores passed the checks, so a refused core does not leave the
        // image half changed.
        if (ispCore0Sectors) std::memcpy(image + core0At, ispCore0, std::size_t{ispCore0Sectors} * kSectorBytes);
        if (ispCore1Sectors) std::memcpy(image + core1At, ispCore1, std::size_t{ispCore1Sectors} * kSectorBytes);
        const std::uint8_t result = PtestSaveInfoBlock(drive, map.data(), image, sectors, table.data(), ctx);
        setLogInfo(ctx, result == 1 ? "VTLPtestSwapInfoBlock:completed.\n"
                                    : "VTLPtestSwapInfoBlock:PtestSaveInfoBlock Fail.\n");
        return result;
    });
}
