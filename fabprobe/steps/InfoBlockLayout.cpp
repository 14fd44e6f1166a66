/*
 * Works out where each section of the information block starts and how large the block is. Section
 * sizes are turned into whole pages, the pages are summed in page order into start pages, and the
 * total is held against one SLC block. Start pages go to planeStart as the sums are made, the
 * totals follow once no start page overflows, and the parameter table is written last, after every
 * test has passed. A failed call can therefore leave planeStart and the totals changed, so its
 * outputs must not be used.
 */
#include "steps/InfoBlockLayout.h"

#include <array>
#include <string>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/StepExport.h"

namespace fabprobe {

namespace {

// Sub-codes share one number space with those in the section list, under kInfoBlockErrorCode. 0x26
// and 0x29 are free there, so a new section must not take them.
constexpr std::uint8_t kSubOverFlow = 0x29;
constexpr std::uint8_t kSubBlockTooSmall = 0x26;

std::string Dec(std::uint64_t v) { return std::to_string(v); }

}  // namespace

// Reads the page size and the SLC block's page count from paramTable, so both must be set before
// the call. planeStart needs room for kInfoBlockPlaneStartEntries bytes; entry 7 belongs to no
// section and is left as it was.
std::uint8_t PtestCalculateInfoBlkBufSize(std::uint32_t* totalSectors, std::uint16_t* totalPages,
                                          std::uint8_t* paramTable, std::uint8_t* planeStart,
                                          const InfoBlockSizes& in, LogCtx* ctx) {
    const auto fail = [ctx](std::uint8_t sub) -> std::uint8_t {
        SetFirstError(ctx, kInfoBlockErrorCode, sub);
        setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(sub, 2) + ")");
        return 0;
    };
    setLogInfo(ctx, "Enter PtestCalculateInfoBlkBufSize:");
    if (!totalSectors || !totalPages || !paramTable || !planeStart) return fail(0);
    ParamTableView table(paramTable);
    const std::uint32_t s = table.SectorsPerPage();
    const std::uint16_t pagePerSlcBlock = table.PagePerSlcBlock();
    // Rounds up to whole sectors, in 64 bits so that adding 511 cannot wrap. 18432 bytes are 36
    // sectors, which the list below splits into 12 for each of the three boot ISP parts.
    const std::uint32_t bootIspSectors = static_cast<std::uint32_t>((std::uint64_t{in.bootIspBytes} + 511) / 512);
    const std::uint32_t seedSectors = static_cast<std::uint32_t>((std::uint64_t{in.seedTableBytes} + 511) / 512);
    // Pages of a section, counted in full 32 bits: a large section must not come out small.
    const auto pages = [&](std::uint32_t sectors) -> std::uint32_t {
        // A zero page size makes BootIsp, the first section, come out with 0 pages, so the step
        // ends with sub-code 0x19.
        if (s == 0) return getAlignPlaneNum(paramTable, 0);  // shows its box, answers 0
        return static_cast<std::uint32_t>((std::uint64_t{sectors} + s - 1) / s);
    };

    struct Section {
        const char* name;
        std::uint32_t sectors;
        std::uint8_t sub;  // 0 = no zero test
        std::uint32_t pages = 0;
    };
    // The order of the rows must match the enum below, which indexes them; it is not the page
    // order. Both ISP cores share a name and a sub-code, so the log does not tell which one was
    // empty.
    std::array<Section, 14> sections{{
        {"BootIsp", bootIspSectors / 3, 0x19},
        {"BootIspExt", bootIspSectors / 3, 0x17},
        {"BootIspRetry", bootIspSectors / 3, 0x18},
        {"SeedTab", seedSectors, 0x20},
        {"ParamTab", in.paramTabSectors, 0x21},
        {"OrgBadBlkStatusTab", in.orgSectors, 0x22},
        {"EraseBadBlkStatusTab", in.eraseSectors, 0},
        {"TotalBadBlkStatusTab", in.totalSectors, 0},
        {"BadBlockBitMapTab", in.bitmapSectors, 0x23},
        {"TotalDiffAddrTable", in.diffSectors, 0x24},
        {"OPRom", in.opRomSectors, 0x27},
        {"RDT", in.rdtSectors, 0x28},
        {"ISPBlock", in.ispCore0Sectors, 0x25},
        {"ISPBlock", in.ispCore1Sectors, 0x25},
    }};
    for (Section& section : sections) {
        section.pages = pages(section.sectors);
        // The erase and total status tables may be empty, and so may the RDT when its sector count
        // is 0. An empty section takes no pages, so the section after it starts on the same page.
        const bool mayBeEmpty = section.sub == 0 || (section.sub == 0x28 && in.rdtSectors == 0);
        if (section.pages == 0 && !mayBeEmpty) {
            setLogInfo(ctx, std::string("get Total Plane of ") + section.name + " Fail");
            return fail(section.sub);
        }
    }
    enum { kBoot, kExt, kRetry, kSeed, kParam, kOrg, kErase, kTotal, kBitmap, kDiff, kOpRom, kRdt, kCore0, kCore1 };

    // Running sums of start pages. Every section but ISPCore0 must start below page 256; a sum
    // that passes 255 anywhere is an overflow, not a start page that wrapped.
    std::array<std::uint32_t, kInfoBlockPlaneStartEntries> start{};
    // Each pair holds the section whose start is being set and the row of the section just before
    // it, whose pages are added. With 1 page of BootIsp, 2 of ParamTab and 1 of BootIspExt,
    // ParamTab starts at 1, BootIspExt at 3 and BootIspRetry at 4.
    const std::pair<std::size_t, std::size_t> order[] = {
        {kSectionParamTab, kBoot},         {kSectionBootIspExt, kParam},         {kSectionBootIspRetry, kExt},
        {kSectionSeedTab, kRetry},         {kSectionOrgBadBlkStatusTab, kSeed},  {kSectionEraseBadBlkStatusTab, kOrg},
        {kSectionTotalBadBlkStatusTab, kErase}, {kSectionBadBlockBitMapTab, kTotal},
        {kSectionTotalDiffAddrTable, kBitmap},  {kSectionOPRom, kDiff},       {kSectionRDT, kOpRom},
        {kSectionISPCore1, kRdt},          {kSectionISPCore0, kCore1},
    };
    std::size_t previous = kSectionBootIsp;
    bool overflow = false;
    // The full sum is kept in start and only its low byte goes to planeStart. Carrying on from the
    // byte would lose the overflow. ISPCore0's start is tested like the others.
    for (auto [index, section] : order) {
        start[index] = start[previous] + sections[section].pages;
        overflow = overflow || start[index] > 0xFF;
        planeStart[index] = static_cast<std::uint8_t>(start[index]);
        previous = index;
    }
    planeStart[kSectionBootIsp] = 0;
    // Tested after the loop, so planeStart is already filled, with cut-off values where a sum
    // passed 255. The totals and the parameter table are still untouched.
    if (overflow) {
        setLogInfo(ctx, "Over Flow");
        return fail(kSubOverFlow);
    }

    // ISPCore0 lies last, so its start plus its own pages is the page count of the whole block. At
    // 32 sectors per page, 200 pages make 6400 sectors; the product is formed in 64 bits, and both
    // outputs stop at their type's maximum instead of wrapping.
    const std::uint32_t total = start[kSectionISPCore0] + sections[kCore0].pages;
    const std::uint64_t totalSectorCount = std::uint64_t{s} * total;
    *totalPages = static_cast<std::uint16_t>(total > 0xFFFF ? 0xFFFF : total);
    *totalSectors = static_cast<std::uint32_t>(totalSectorCount > 0xFFFFFFFFull ? 0xFFFFFFFFull : totalSectorCount);

    const auto line = [ctx](const std::string& text) { setLogInfo(ctx, text); };
    // The byte sizes are logged as full sectors, rounded down, while the page counts use the
    // rounded-up number: a seed table of 1000 bytes is logged as 1 sector but counted as 2.
    line("u32BootIspSecCnt " + Dec(in.bootIspBytes / 512));
    line("uParamTableSecCnt " + Dec(in.paramTabSectors) + ", uTotalPlaneofParamTab " + Dec(sections[kParam].pages));
    line("u32SeedTableSecCnt " + Dec(in.seedTableBytes / 512) + ", uTotalPlaneofSeedTab " + Dec(sections[kSeed].pages));
    line("u32ScanOrgBadBlockBufSecCnt " + Dec(in.orgSectors) + ", uTotalPlaneofOrgBadBlkStatusTab " +
         Dec(sections[kOrg].pages));
    line("u32ScanEraseBadBlockBufSeceCnt " + Dec(in.eraseSectors) + ", uTotalPlaneofOrgBadBlkStatusTab " +
         Dec(sections[kOrg].pages));
    line("u32TotalBadBlockStatusBufSecCnt " + Dec(in.totalSectors) + ", uTotalPlaneofTotalBadBlkStatusTab " +
         Dec(sections[kTotal].pages));
    line("u32BadBlockBitMapBufSecCnt " + Dec(in.bitmapSectors) + ", uTotalPlaneofBadBlockBitMapTab " +
         Dec(sections[kBitmap].pages));
    line("u32TotalDiffAddrTableSecCnt " + Dec(in.diffSectors) + ", uTotalPlaneofTotalDiffAddrTable " +
         Dec(sections[kDiff].pages));
    line("u32OPRomSecCnt " + Dec(in.opRomSectors) + ", uTotalPlaneofOPRom " + Dec(sections[kOpRom].pages));
    line("u32RDTSecCnt " + Dec(in.rdtSectors) + ", uTotalPlaneofRDT " + Dec(sections[kRdt].pages));
    line("u32ISPCore0SecCnt " + Dec(in.ispCore0Sectors) + ", u16TotalPlaneofISPCore0 " + Dec(sections[kCore0].pages));
    line("u32ISPCore1SecCnt " + Dec(in.ispCore1Sectors) + ", uTotalPlaneofISPCore1 " + Dec(sections[kCore1].pages));
    line("PagePerSLCBlock " + Dec(pagePerSlcBlock));
    // Logs the sums before they are limited to the output types, and before the size test, so the
    // log shows by how much a refused block is too large.
    line("InfoBlock Size " + Dec(totalSectorCount) + "SecCnt(Dec), InfoBlock Plane Num " + Dec(total));
    // A block that fills the SLC block exactly is accepted: with 384 pages per block, 384 pass and
    // 385 fail. The totals have been handed out by now, but the table has not been changed.
    if (total > pagePerSlcBlock) {
        line("InfoBlock(includ ISP) Size Over Bound SLCBlock");
        return fail(kSubBlockTooSmall);
    }

    // The overflow test guarantees that each start page fits its byte. The image step copies the
    // parameter table into the image, so this must run before it if the copy is to carry these
    // values.
    table.SetU8(param::kOrgBadBlkStatusStartPage, planeStart[kSectionOrgBadBlkStatusTab]);
    table.SetU8(param::kEraseStatusStartPage, planeStart[kSectionEraseBadBlkStatusTab]);
    table.SetU8(param::kTotalBadBlkStatusStartPage, planeStart[kSectionTotalBadBlkStatusTab]);
    table.SetU8(param::kBadBlockBitMapStartPage, planeStart[kSectionBadBlockBitMapTab]);
    table.SetU8(param::kTotalDiffAddrStartPage, planeStart[kSectionTotalDiffAddrTable]);
    table.SetU8(param::kIspCore1StartPage, planeStart[kSectionISPCore1]);
    table.SetU8(param::kIspCore0StartPage, planeStart[kSectionISPCore0]);
    table.SetU8(param::kSeedTabStartPage, planeStart[kSectionSeedTab]);
    table.SetU8(param::kOpRomStartPage, planeStart[kSectionOPRom]);
    table.SetU8(param::kRdtStartPage, planeStart[kSectionRDT]);
    line("Done!");
    return 1;
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestCalculateInfoBlockBufSize(
    uint32_t* totalSectors, uint16_t* totalPages, uint8_t* paramTable, uint8_t* planeStart, uint32_t bootIspBytes,
    uint8_t paramTabSectors, uint32_t seedTableBytes, uint32_t orgSectors, uint32_t eraseSectors, uint32_t notRead,
    uint32_t totalStatusSectors, uint32_t bitmapSectors, uint32_t diffSectors, uint32_t opRomSectors,
    uint32_t rdtSectors, uint32_t ispCore0Sectors, uint32_t ispCore1Sectors, uint8_t* report) {
    using namespace fabprobe;
    (void)notRead;
    // Filled by position, so the order must follow the fields of InfoBlockSizes. Most are of the
    // same type, and a swap would compile without an error. paramTabSectors arrives as one byte,
    // which limits the table to 255 sectors.
    const InfoBlockSizes sizes{bootIspBytes, paramTabSectors, seedTableBytes, orgSectors, eraseSectors,
                               totalStatusSectors, bitmapSectors, diffSectors, opRomSectors, rdtSectors,
                               ispCore0Sectors, ispCore1Sectors};
    return RunStepExport(report, "Func:VtlPtestCalculateInfoBlockBufSize Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestCalculateInfoBlkBufSize(totalSectors, totalPages, paramTable, planeStart, sizes, ctx);
    });
}
