/*
 * Builds the information-block image in the caller's memory and tests that an ISP image can be
 * read. The build takes start pages such as the layout step produces, checks the section ranges
 * against the image, patches the settings, then copies the sections and writes one type byte per
 * page. Settings are patched in the source buffers themselves, so the caller's boot ISP, and an
 * ISP with a PS4 bank, change along with the image. The parameter table supplies both the page
 * size and the setting values, so it must be filled in beforehand. The exported functions gather
 * arguments and run the steps through RunStepExport.
 */
#include "steps/InfoBlockImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/ErrorBox.h"
#include "frame/StepExport.h"
#include "steps/InfoBlockLayout.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

// These sub-codes are set under kInfoImageErrorCode. The layout step uses the same numbers under
// its own code for other failures, so a sub-code has to be read together with its main code.
constexpr std::uint8_t kSubParamTableMissing = 0x26;
constexpr std::uint8_t kSubNoPs4Bank = 0x27;
// A section, the settings area or the map does not fit the buffer it goes to or comes from.
constexpr std::uint8_t kSubOutOfBuffer = 0x28;

// Leading spaces pad every tag to six characters because the lookup compares exactly six bytes; a
// shorter entry could not match. The tag read at 0x2FFFA ends at 0x30000, the smallest ISP size
// for which it is looked up.
constexpr std::array<std::string_view, 5> kFamilyTags = {" BiCS3", " IMB16", "  SSV4", "  SSV3", " BiCS4"};

// One planned copy. The range test and the copy loop walk the same list of these, so a new section
// added to the list is tested as well as written.
struct Copy {
    const char* name;
    const std::uint8_t* source;
    std::uint64_t bytes;
    // An index into planeStart, not a page: the target offset is planeStart[section] times the
    // page size.
    std::size_t section;
};

// The settings area as the boot ROM and the ISP read it: SLC command, option bits, the start
// pages of the first sections and the FBlocks of both info-block copies.
void PatchSettingsArea(std::uint8_t* area, const std::uint8_t* table, const std::uint8_t* planeStart,
                       std::uint8_t firstOptionBits) {
    const std::uint8_t maker = table[param::kMaker];
    const std::uint8_t slcCommand = table[param::kSlcCommandPair];
    // Maker 0xAD gets 0xDA whatever SLC command the table holds. The 0xA2 test below still looks
    // at the table's value, not at this byte.
    area[0] = maker == 0xAD ? 0xDA : slcCommand;
    // When the bit is clear, area[1] keeps the byte it already had.
    if (table[param::kOptionBitsB] & 0x02) area[1] = 3;
    // The caller supplies the starting bits, 1 for the boot ISP and 3 for the bank. A boot ISP
    // with command 0xA2 and maker 0x98 ends at 1 | 2 | 4 = 7; in the bank the value 2 is set from
    // the start.
    std::uint8_t options = firstOptionBits;
    if (slcCommand == 0xA2) options |= 2;
    if (maker == 0x98 || maker == 0x45) options |= 4;
    area[2] = options;
    // These three go by section index. On the pages themselves the BootIspExt part lies before the
    // BootIspRetry part.
    area[3] = planeStart[kSectionParamTab];
    area[4] = planeStart[kSectionBootIspRetry];
    area[5] = planeStart[kSectionBootIspExt];
    // FBlock of a system-block index: index / (planes x interleaves), as the address split
    // takes it.
    const std::uint32_t perFBlock = std::uint32_t{table[param::kInterleaves]} * table[param::kPlanes];
    // Each copy takes two bytes, low byte first, at area[7] and area[9]. The last write is
    // area[10], byte 6122 of the boot ISP, which is why the settings end at 6123.
    for (std::size_t copy = 0; copy < 2; ++copy) {
        const std::uint32_t index = table[param::kSysIdxTable + copy];
        // With 2 interleaves and 4 planes, index 17 gives FBlock 17 / 8 = 2. A zero count in the
        // table gives FBlock 0 instead of a division by zero.
        const std::uint16_t fblock = static_cast<std::uint16_t>(perFBlock ? index / perFBlock : 0);
        area[7 + 2 * copy] = static_cast<std::uint8_t>(fblock);
        area[8 + 2 * copy] = static_cast<std::uint8_t>(fblock >> 8);
    }
}

// Marks pages from up to but not including to, cut off at the image's page count. An empty
// section, where both are equal, marks nothing.
void FillMap(std::uint8_t* map, std::uint32_t pages, std::uint32_t from, std::uint32_t to, std::uint8_t type) {
    for (std::uint32_t p = from; p < std::min(to, pages); ++p) map[p] = type;
}

}  // namespace

// Tests first, then patches, copies and fills the map. The tag test at the end looks at the
// finished image, so its failure comes after the buffers were written. No size is passed for
// infoDataType: it needs one byte for each whole page of the image, and planeStart must be filled
// up to kSectionISPCore1.
std::uint8_t PtestGenInfoBlockBuf(std::uint8_t* infoDataType, const std::uint8_t* planeStart, std::uint8_t* image,
                                  std::uint32_t imageSectors, const InfoImageInputs& in, LogCtx* ctx) {
    const auto fail = [ctx](std::uint8_t sub) -> std::uint8_t {
        SetFirstError(ctx, kInfoImageErrorCode, sub);
        setLogInfo(ctx, FailLine(sub));
        return 0;
    };
    const auto outOfBuffer = [&](const std::string& what) {
        setLogInfo(ctx, "InfoBlock " + what + " does not fit its buffer");
        return fail(kSubOutOfBuffer);
    };
    setLogInfo(ctx, "Enter PtestGenInfoBlockBuf:");
    // Only the buffers needed in every build are tested here. The other sources may be null as
    // long as their size is 0, which the loop over the copies checks.
    if (!infoDataType || !planeStart || !image || !in.paramTable || !in.bootIsp) return outOfBuffer("argument");
    const std::uint32_t s = in.paramTable[param::kSectorsPerPage];
    if (s == 0) return outOfBuffer("page size");
    const std::uint64_t pageBytes = std::uint64_t{s} * kSectorBytes;
    const std::uint64_t imageBytes = std::uint64_t{imageSectors} * kSectorBytes;
    // Rounds down: 100 sectors at 32 per page give 3 pages, so map entries 0 to 2 are written. The
    // zero test above protects this division.
    const std::uint32_t pages = imageSectors / s;

    // Every offset below comes from the caller's sizes: all are proven against their buffers
    // before the first byte is patched, so a refused call leaves every buffer as it was.
    const std::uint32_t part = in.bootIspBytes / 3;
    // The first test keeps the settings area inside the first part, the second keeps the third
    // part inside the buffer. 18432 bytes give parts of 6144, and 12288 + 6144 just fits; 18000
    // bytes give 6000, below 6123, and are refused.
    if (part < kBootIspSettingsEnd || std::uint64_t{kBootIspPartOffsets[2]} + part > in.bootIspBytes)
        return outOfBuffer("boot ISP");
    // Limits the read from the source: no more than param::kSize bytes are taken from the
    // parameter table.
    if (std::uint64_t{in.paramTabSectors} * kSectorBytes > param::kSize) return outOfBuffer("ParamTab");

    const std::uint64_t ispBytes = std::uint64_t{in.ispSectors} * kSectorBytes;
    std::uint8_t* bank = nullptr;
    // bank stays null for an absent ISP, a short one or an unknown family, and the build then goes
    // on without a bank patch. The minimum size also keeps the step back of 0x20000 bytes inside
    // the buffer.
    if (in.isp && ispBytes >= kIspMinBytesForTag) {
        const std::string_view family(reinterpret_cast<const char*>(in.isp) + kIspFamilyTagAt, 6);
        if (std::find(kFamilyTags.begin(), kFamilyTags.end(), family) != kFamilyTags.end())
            bank = in.isp + (ispBytes - kPs4BankFromEnd);
    }
    // An ISP of a listed family must carry the bank tag. This is tested before any patching, so a
    // refusal here changes no buffer.
    if (bank && std::memcmp(bank, kPs4BankTag, std::strlen(kPs4BankTag)) != 0) {
        setLogInfo(ctx, "Is't Not PS4 Bank.");
        return fail(kSubNoPs4Bank);
    }

    // Sizes are brought to bytes here so that one test and one copy serve all rows. The ISP goes
    // in as a single run from ISPCore1's start page; ISPCore0's start page is not used.
    const Copy copies[] = {
        {"BootIsp", in.bootIsp + kBootIspPartOffsets[0], part, kSectionBootIsp},
        {"ParamTab", in.paramTable, std::uint64_t{in.paramTabSectors} * kSectorBytes, kSectionParamTab},
        {"BootIspRetry", in.bootIsp + kBootIspPartOffsets[1], part, kSectionBootIspRetry},
        {"BootIspExt", in.bootIsp + kBootIspPartOffsets[2], part, kSectionBootIspExt},
        {"SeedTab", in.seedTable.data, in.seedTable.size, kSectionSeedTab},
        {"OrgBadBlkStatusTab", in.org.data, std::uint64_t{in.org.size} * kSectorBytes, kSectionOrgBadBlkStatusTab},
        {"EraseBadBlkStatusTab", in.erase.data, std::uint64_t{in.erase.size} * kSectorBytes,
         kSectionEraseBadBlkStatusTab},
        {"TotalBadBlkStatusTab", in.total.data, std::uint64_t{in.total.size} * kSectorBytes,
         kSectionTotalBadBlkStatusTab},
        {"BadBlockBitMapTab", in.bitmap.data, std::uint64_t{in.bitmap.size} * kSectorBytes, kSectionBadBlockBitMapTab},
        {"TotalDiffAddrTable", in.diff.data, std::uint64_t{in.diff.size} * kSectorBytes, kSectionTotalDiffAddrTable},
        {"OPRom", in.opRom.data, std::uint64_t{in.opRom.size} * kSectorBytes, kSectionOPRom},
        {"RDT", in.rdt.data, std::uint64_t{in.rdt.size} * kSectorBytes, kSectionRDT},
        {"ISP", in.isp, ispBytes, kSectionISPCore1},
    };
    for (const Copy& c : copies) {
        if (c.bytes == 0) continue;
        if (!c.source || planeStart[c.section] * pageBytes + c.bytes > imageBytes) return outOfBuffer(c.name);
    }
    const std::uint64_t tagAt = planeStart[kSectionParamTab] * pageBytes;

    // Has to come before the copies, because the image takes its boot ISP and ISP bytes from these
    // buffers. Patched later, the settings would be missing from the image.
    PatchSettingsArea(in.bootIsp + kBootIspSettingsAt, in.paramTable, planeStart, 1);
    if (bank) PatchSettingsArea(bank + kBootIspSettingsAt, in.paramTable, planeStart, 3);

    for (const Copy& c : copies)
        if (c.bytes) std::memcpy(image + planeStart[c.section] * pageBytes, c.source, static_cast<std::size_t>(c.bytes));

    // The ranges below follow page order, so index 3 comes before index 2. Index 7 belongs to no
    // section, hence the step from 6 to 8.
    const auto t = [planeStart](std::size_t i) -> std::uint32_t { return planeStart[i]; };
    FillMap(infoDataType, pages, t(0), t(1), 0xFF);
    FillMap(infoDataType, pages, t(1), t(3), 0xFF);
    FillMap(infoDataType, pages, t(3), t(2), 0xFF);
    FillMap(infoDataType, pages, t(2), t(4), 0xFF);
    FillMap(infoDataType, pages, t(4), t(5), 0);
    FillMap(infoDataType, pages, t(5), t(6), 1);
    FillMap(infoDataType, pages, t(6), t(8), 2);
    FillMap(infoDataType, pages, t(8), t(9), 4);
    FillMap(infoDataType, pages, t(9), t(10), 5);
    FillMap(infoDataType, pages, t(10), t(11), 6);
    FillMap(infoDataType, pages, t(11), t(12), 7);
    FillMap(infoDataType, pages, t(12), t(13), 8);
    // Runs to the last page of the image, so ISPCore0's pages and any left over get the same type
    // as ISPCore1's.
    FillMap(infoDataType, pages, t(13), pages, 9);

    // The bounds test comes first to keep the compare inside the image. With paramTabSectors 0
    // nothing was copied for this section, and the compare sees what the image buffer held before.
    if (tagAt + param::kTagText.size() > imageBytes ||
        std::memcmp(image + tagAt, param::kTagText.data(), param::kTagText.size()) != 0) {
        setLogInfo(ctx, "ParamTable don't exist");
        return fail(kSubParamTableMissing);
    }
    setLogInfo(ctx, "Done!");
    return 1;
}

// A null image with zero sectors counts as empty and passes; null with a nonzero count fails
// before the sum would read it.
std::uint8_t calIspCheckSum(DriveRef, const std::uint8_t*, const std::uint8_t* image, std::uint32_t sectors,
                            LogCtx* ctx) {
    if (!image && sectors != 0) {
        setLogInfo(ctx, "calIspCheckSum: fail!");
        return 0;
    }
    // The firmware checks the image itself; the sum only proves the image can be read whole.
    (void)ByteSum(image, std::size_t{sectors} * kSectorBytes);
    return 1;
}

// Sends nothing to the drive: the handle is only passed on to calIspCheckSum, which does not use
// it. The result is 1 once the image has been summed.
std::uint8_t PtestDownloadISP(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors,
                              const std::uint8_t* paramTable, LogCtx* ctx) {
    try {
        setLogInfo(ctx, "\nVTLPtestDownloadISP:Enter.");
        if (!calIspCheckSum(drive, paramTable, image, sectors, ctx)) {
            setLogInfo(ctx, "PtestDownloadISP::calIspCheckSum: fail!");
            SetFirstError(ctx, kDownloadIspErrorCode, 3);
            setLogInfo(ctx, FailLine(3));
            return 0;
        }
        setLogInfo(ctx, "Done!");
        return 1;
    } catch (...) {
        // Caught here, the exception does not reach RunStepExport's handler. The step returns 0
        // without setting an error code, unlike the checksum failure above.
        showErrorBox("Fabprobe: PtestDownloadISP Exception Error");
        return 0;
    }
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestGenInfoBlockBuf(
    uint8_t* infoDataType, uint8_t* planeStart, uint8_t* image, uint32_t imageSectors, uint8_t* bootIsp,
    uint32_t bootIspBytes, uint8_t* paramTable, uint32_t paramTabSectors, uint8_t* seedTable, uint32_t seedTableBytes,
    uint8_t* org, uint32_t orgSectors, uint8_t* erase, uint32_t eraseSectors, uint8_t* notRead1, uint32_t notRead2,
    uint8_t* total, uint32_t totalSectors, uint8_t* bitmap, uint32_t bitmapSectors, uint8_t* diff,
    uint32_t diffSectors, uint8_t* opRom, uint32_t opRomSectors, uint8_t* rdt, uint32_t rdtSectors, uint8_t* isp,
    uint32_t ispSectors, uint8_t* report) {
    using namespace fabprobe;
    (void)notRead1;
    (void)notRead2;
    // Each buffer is paired with its own count, since the build tests and copies by these pairs. A
    // pair mixed up here would still compile.
    InfoImageInputs in;
    in.bootIsp = bootIsp;
    in.bootIspBytes = bootIspBytes;
    in.paramTable = paramTable;
    in.paramTabSectors = paramTabSectors;
    in.seedTable = {seedTable, seedTableBytes};
    in.org = {org, orgSectors};
    in.erase = {erase, eraseSectors};
    in.total = {total, totalSectors};
    in.bitmap = {bitmap, bitmapSectors};
    in.diff = {diff, diffSectors};
    in.opRom = {opRom, opRomSectors};
    in.rdt = {rdt, rdtSectors};
    in.isp = isp;
    in.ispSectors = ispSectors;
    // An exception ends the step with 0 and no code: the log keeps what it reached.
    return RunStepExport(report, "Func:VTLPtestGenInfoBlockBuf Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestGenInfoBlockBuf(infoDataType, planeStart, image, imageSectors, in, ctx);
    });
}

extern "C" FABPROBE_API uint8_t VtlPtestDownloadIsp(DriveRef drive, uint8_t* image, uint32_t sectors,
                                                    uint8_t* paramTable, uint32_t notRead, uint8_t* report) {
    using namespace fabprobe;
    (void)notRead;
    return RunStepExport(report, "Func:VtlPtestDownloadISP Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestDownloadISP(drive, image, sectors, paramTable, ctx);
    });
}
