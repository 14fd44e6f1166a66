// The system-area steps against simulated drives: an information block built, written,
// compared, dumped back and carried into a new run, and the faults each step must refuse.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulatedDrives.h"
#include "SystemAreaTestSupport.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/BadInfoTable.h"
#include "steps/InfoBlockImage.h"
#include "steps/SysBlockDump.h"

namespace fabprobe::test {
namespace {

// The buffers of one information block, filled with distinct bytes per section.
struct Image {
    std::array<std::uint8_t, param::kSize> table = SystemAreaTable();
    std::array<std::uint8_t, 15> start{};
    std::vector<std::uint8_t> bootIsp = std::vector<std::uint8_t>(18432, 0x11);
    std::vector<std::uint8_t> seed = std::vector<std::uint8_t>(16384, 0x22);
    std::vector<std::uint8_t> status = std::vector<std::uint8_t>(512 * 512, 0);
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(1024, 0x33);
    std::vector<std::uint8_t> diff = std::vector<std::uint8_t>(128 * 512, 0x44);
    std::vector<std::uint8_t> opRom = std::vector<std::uint8_t>(80 * 512, 0x55);
    std::vector<std::uint8_t> isp = std::vector<std::uint8_t>(1024 * 512, 0x66);
    std::vector<std::uint8_t> image, map;
    std::uint32_t sectors = 0;
    std::uint16_t pages = 0;

    Image() {
        std::memcpy(bootIsp.data() + 16, "BOOTISP", 7);
        // A block status table has 64 bytes per block: channel * 16 + CE * 4 + plane, with one bit
        // per die. Here that is block 5, channel 1, CE 0, plane 1, and bit 0 for die 0.
        status[5 * 64 + 17] = 0x01;  // one bad position in the total table
    }
    // Runs before Build, which sizes its buffers from the sectors and pages set here and places
    // sections by start. The section sizes passed here have to agree with the buffers that Build
    // hands over.
    std::uint8_t Layout(std::uint8_t* report) {
        return VtlPtestCalculateInfoBlockBufSize(&sectors, &pages, table.data(), start.data(), 18432, 2, 16384, 512,
                                                 512, 0, 512, 2, 128, 80, 0, 512, 512, report);
    }
    // Needs a successful Layout. The same status buffer serves as three of the tables, so the bad
    // position set in the constructor appears in each. A test that shortens isp must pass its new
    // length in ispSectors.
    std::uint8_t Build(std::uint8_t* report, std::uint32_t ispSectors = 1024) {
        image.assign(std::size_t{sectors} * 512, 0);
        map.assign(pages + 1u, 0);
        return VtlPtestGenInfoBlockBuf(map.data(), start.data(), image.data(), sectors, bootIsp.data(), 18432,
                                       table.data(), 2, seed.data(), 16384, status.data(), 512, status.data(), 512,
                                       nullptr, 0, status.data(), 512, bitmap.data(), 2, diff.data(), 128,
                                       opRom.data(), 80, nullptr, 0, isp.data(), ispSectors, report);
    }
};

class SystemArea : public SystemAreaDrive {};

// Each stage uses what the one before left on the drive or in the buffers, so the steps stop at
// the first failure: save, compare, add the MP record, reboot, dump, then merge the dump into a
// fresh block status table.
TEST_F(SystemArea, WrittenInfoBlockIsComparedDumpedAndCarriedIntoTheNextRun) {
    Image in;
    auto report = Report();
    ASSERT_EQ(in.Layout(report.data()), 1) << LogOf(report);
    ASSERT_EQ(in.Build(report.data()), 1) << LogOf(report);
    ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), in.map.data(), in.image.data(), in.sectors, in.table.data(),
                                    report.data()), 1) << LogOf(report);
    ASSERT_EQ(VtlPtestCompareInfoCheckSum(Drive(0), in.table.data(), in.image.data(), in.sectors, report.data()), 1)
        << LogOf(report);
    std::vector<std::uint8_t> mpInfo(8192, 0x77);
    std::memcpy(mpInfo.data(), "MPINFO", 6);
    ASSERT_EQ(VtlPtestWriteMpInfo(Drive(0), mpInfo.data(), 0, in.table.data(), report.data()), 1) << LogOf(report);

    // The drive finds a bad block in the field; its firmware lists it in its table.
    simulation_->Drive(0)->AddGrownBadBlock(1, 0, 0, 1, 40);
    // The reboot has to come after the bad block is added: the final firmware writes its index
    // page and bad block table while it boots, and the dump below looks for both.
    PowerCycleIntoTestFirmware();

    std::vector<std::uint8_t> table(1024), dump(kDumpBufferBytes), badInfo(kBadInfoBufferBytes);
    // The flag starts as 0xEE, so the exact comparison below also shows that the dump overwrites
    // it instead of adding bits to the old value.
    std::uint8_t flag = 0xEE;
    auto dumpReport = Report();
    ASSERT_EQ(VtlPtestDumpSysBlock(Drive(0), table.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                                   dumpReport.data()), 1) << LogOf(dumpReport);
    EXPECT_EQ(flag, kDumpedInfoBlock | kFoundIndexBlock | kFoundBadInfoLocation) << LogOf(dumpReport);
    EXPECT_EQ(0, std::memcmp(table.data(), in.table.data(), 512));
    EXPECT_EQ(0, std::memcmp(dump.data(), in.image.data(), in.image.size()));

    // The status table starts all zero, so the marks checked after the merge can only have been
    // set by that call.
    std::vector<std::uint8_t> setting(2048, 0), blockStatus(kBlockStatusTableBytes, 0);
    setting[25 * 4] = 1;
    setting[26 * 4] = 1;
    auto refReport = Report();
    // The flag, bad block location, parameter table and image all come from the dump above and are
    // passed on unchanged.
    ASSERT_EQ(VtlPtestRefRTLastBad(Drive(0), &flag, badInfo.data(), table.data(), dump.data(), setting.data(),
                                   blockStatus.data(), refReport.data()), 1) << LogOf(refReport);
    EXPECT_EQ(blockStatus[5 * 64 + 17], 0x01) << "the last run's total table";
    // Block 40, channel 1, CE 0, plane 1 is byte 40 * 64 + 16 + 0 + 1 = 2577, and die 0 is bit 0.
    // This is the block added before the reboot, so it comes from the drive's own table and not
    // from the saved image.
    EXPECT_EQ(blockStatus[40 * 64 + 1 * 16 + 0 * 4 + 1], 0x01) << LogOf(refReport);
    EXPECT_NE(LogOf(refReport).find("Found Runtime Bad Block Address CH : 0x01 CE : 0x00 Die : 0x00 Plane : 0x01 "
                                    "BlkAddr : 0x0028 FailID : 0x80"), std::string::npos);
}

TEST_F(SystemArea, ChecksumMismatchMarksTheCopysChannelAndCe) {
    Image in;
    auto report = Report();
    ASSERT_EQ(in.Layout(report.data()), 1);
    ASSERT_EQ(in.Build(report.data()), 1);
    ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), in.map.data(), in.image.data(), in.sectors, in.table.data(),
                                    report.data()), 1);
    // One flipped byte is enough to change the image's checksum. It is changed only after the
    // save, so the drive keeps the original bytes.
    in.image[100] ^= 0xFF;  // the host's image no longer matches what both copies hold
    auto compare = Report();
    EXPECT_EQ(VtlPtestCompareInfoCheckSum(Drive(0), in.table.data(), in.image.data(), in.sectors, compare.data()), 0);
    // The first two report bytes are the error code and sub code; per-step details begin at byte
    // 512.
    EXPECT_EQ(compare[0], 0x22);
    EXPECT_EQ(compare[1], 9);
    // SysIdx 0 is index 8: FBlock 2, plane 0, channel 0, CE 0.
    EXPECT_EQ(compare[512], 1);
    EXPECT_EQ(LogOf(compare).find("Info Block 1"), std::string::npos) << "SysIdx 1 is not asked";
}

TEST_F(SystemArea, SaveInfoBlockLogsItsCompletionWhetherOrNotTheBlockWasWritten) {
    Image in;
    auto report = Report();
    ASSERT_EQ(in.Layout(report.data()), 1);
    ASSERT_EQ(in.Build(report.data()), 1);
    const std::string completed = "VTLPtestSaveInfoBlock:completed.\n\n";
    auto written = Report();
    // The successful save also puts a valid block on the drive, so the second save below fails
    // only because of the bad block added in between.
    ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), in.map.data(), in.image.data(), in.sectors, in.table.data(),
                                    written.data()), 1) << LogOf(written);
    EXPECT_TRUE(LogOf(written).ends_with("PtestSaveIdxBlock Done!\n" + completed)) << LogOf(written);

    // SysIdx 1 is index 9: FBlock 2, plane 0, channel 1. Its erase fails, so the index block
    // is left alone, and sub code 0 leaves the first-failure slot open.
    simulation_->Drive(0)->AddGrownBadBlock(1, 0, 0, 0, 2);
    // A fresh report keeps the first save's log out of the checks on how this one ends.
    auto failed = Report();
    EXPECT_EQ(VtlPtestSaveInfoBlock(Drive(0), in.map.data(), in.image.data(), in.sectors, in.table.data(),
                                    failed.data()), 0);
    EXPECT_EQ(failed[0], 0x24);
    EXPECT_EQ(failed[1], 0);
    const std::string log = LogOf(failed);
    // The order matters: the erase error comes first, then the failure line with its sub code, and
    // the completion line still closes the log.
    EXPECT_TRUE(log.ends_with("Physical Erase Plane Failed!!! [Block:=2, Plane:0, Intlv:0, Ch:1, Ce:0, Die:0] \n"
                              "Fail!(ErrorCode=00)\nVTLPtestSaveInfoBlock::PtestSaveIdxBlock\n" + completed))
        << log;
    EXPECT_EQ(log.find("VTLPtestSaveIdxBlock:Enter."), std::string::npos) << log;
}

TEST_F(SystemArea, SaveInfoBlockOnlyWithoutAParameterTableIsRefused) {
    std::vector<std::uint8_t> image(64 * 512, 0x5A);
    auto report = Report();
    // A missing table is reported through the code and sub code like other failures, and the
    // completion line is still logged.
    EXPECT_EQ(VtlPtestSaveInfoBlockOnly(Drive(0), image.data(), 64, nullptr, report.data()), 0);
    EXPECT_EQ(report[0], 0x24);
    EXPECT_EQ(report[1], 1);
    EXPECT_TRUE(LogOf(report).ends_with("VtlPtestSaveInfoBlockOnly:completed.\n\n")) << LogOf(report);
}

TEST_F(SystemArea, MpInfoNeedsAPageThatHoldsTheWholeRecord) {
    auto table = SystemAreaTable();
    // Eight sectors are 8 * 512 = 4096 bytes, half of the 8192-byte record, so the write must be
    // refused.
    table[param::kSectorsPerPage] = 8;
    std::vector<std::uint8_t> mpInfo(8192, 0x77);
    auto report = Report();
    EXPECT_EQ(VtlPtestWriteMpInfo(Drive(0), mpInfo.data(), 0, table.data(), report.data()), 0);
    EXPECT_EQ(report[0], 0x21);
    EXPECT_EQ(0, std::memcmp(report.data() + 512, mpInfo.data(), 8192)) << "the record is kept in the report";
}

// Two channels of one way over a part with two dies per CE, two planes, S = 8, 16 pages a block.
class InfoBlockWrite : public SimulatedDrives {
protected:
    void SetUp() override { Start("[Drive1]\nRunMode=MPISP\n", 1); }

    static std::array<std::uint8_t, param::kSize> WriteTable() {
        std::array<std::uint8_t, param::kSize> t{};
        std::memcpy(t.data(), param::kTagText.data(), param::kTagText.size());
        // Both maps are bit masks: 0x03 enables channels 0 and 1, and 0x01 enables CE 0 alone.
        // With two dies on that CE there are two interleaves.
        t[param::kChMap] = 0x03;
        t[param::kCeMap] = 0x01;
        t[param::kOptionBitsB] = 0x04;  // CER: every die of the CE holds a copy
        t[param::kPlanes] = 2;
        t[param::kTotalChNum] = 2;
        t[param::kInterleaves] = 2;
        t[param::kDiesPerCe] = 2;
        // An index counts channel first, then plane, then FBlock, so it is FBlock * 4 + plane * 2
        // + channel with two planes and two channels. For example, 7 is 1 * 4 + 1 * 2 + 1.
        t[param::kSysIdxTable + 0] = 4;  // FBlock 1, plane 0, channel 0
        t[param::kSysIdxTable + 1] = 6;  // FBlock 1, plane 1, channel 0
        t[param::kSysIdxTable + 3] = 7;  // FBlock 1, plane 1, channel 1
        t[param::kSysIdxTable + 7] = 9;  // FBlock 2, plane 0, channel 1
        // FBlock 3 begins at index 3 * 4 = 12, so 10 and 11 are the indices left between the last
        // entry, 9, and the boundary.
        t[param::kSysBlockCnt] = 3;      // boundary FBlock 3: super blocks 10 and 11 are rewritten
        t[param::kRewriteInfoBlock] = 0x01;
        t[param::kSectorsPerPage] = 8;
        t[param::kPagePerSlcBlock] = 16;
        return t;
    }
    std::vector<std::uint8_t> ReadPage(std::uint16_t block, std::uint16_t page, std::uint8_t ch, std::uint8_t die,
                                       std::uint8_t plane) {
        // Nine sectors are one page's eight data sectors plus the spare sector. A failed read is
        // recorded but the buffer is still returned, because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        std::vector<std::uint8_t> back(9 * 512, 0xEE);
        EXPECT_EQ(VtlDataInVendorCmdReadPhysicalPage(Drive(0), back.data(), 9, block, page, ch, 0, die,
                                                     static_cast<std::uint8_t>(plane | 0x80), 0, 0xC5, nullptr), 1);
        return back;
    }
};

TEST_F(InfoBlockWrite, EveryDieCopyAndRewrittenSuperBlockGetsTheWholeBlock) {
    auto table = WriteTable();
    // 20 sectors: two whole pages and half a page, which is padded with zeros.
    std::vector<std::uint8_t> image(20 * 512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // One byte per image page: 20 sectors at 8 per page round up to 3 pages. The byte for page 2,
    // 0x09, is looked for in that page's spare area below.
    std::vector<std::uint8_t> map = {0xFF, 0x07, 0x09};
    auto report = Report();
    ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), map.data(), image.data(), 20, table.data(), report.data()), 1)
        << LogOf(report);

    struct Erase {
        std::uint32_t block, channel, ce, plane, die;
        bool operator==(const Erase&) const = default;
    };
    std::vector<Erase> erases;
    std::vector<std::vector<std::uint32_t>> programsPerBlock;
    for (const SeenCommand& c : Seen()) {
        // The low word of dword 13 is the block and the high word the page. Dword 14 packs channel
        // in bits 0 to 3, CE in 4 to 7, plane from bit 8 and die from bit 24; the 0x7F mask drops
        // the 0x80 flag that travels with the plane.
        const std::uint32_t cdw14 = c.Dword(14);
        if (c.Opcode() == 0xC0 && c.SubOp() == 0x03) {
            erases.push_back({c.Dword(13) & 0xFFFF, cdw14 & 0xF, cdw14 >> 4 & 0xF, cdw14 >> 8 & 0x7F, cdw14 >> 24});
            EXPECT_EQ(c.Dword(12) >> 8 & 0xFF, 0x84u);
            // Each erase opens a new list, and the programs that follow are counted towards it.
            // This ties every program to the block erased just before it, and one arriving before
            // any erase stops the test.
            programsPerBlock.emplace_back();
        } else if (c.Opcode() == 0xC1 && c.SubOp() == 0x83) {
            ASSERT_FALSE(programsPerBlock.empty());
            const std::uint32_t page = c.Dword(13) >> 16;
            // The first four pages of an information block use a different mode byte from the
            // rest. The seventh erase is the index block, whose page 0 uses the ordinary mode,
            // hence the limit of six.
            EXPECT_EQ(c.Dword(12) >> 8 & 0xFF, page < 4 && erases.size() <= 6 ? 0x95u : 0xC5u) << page;
            EXPECT_EQ(c.dataBytes, 9u * 512);
            programsPerBlock.back().push_back(page);
        }
    }
    // Both SysIdx blocks on die 0 then die 1, the rewritten super blocks on their own die, then
    // the index block.
    const std::vector<Erase> expected = {{1, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {1, 0, 0, 1, 0}, {1, 0, 0, 1, 1},
                                         {2, 0, 0, 1, 0}, {2, 1, 0, 1, 0}, {1, 1, 0, 1, 0}};
    // This has to be an ASSERT: the checks below index lists 0 to 6, and there is one list per
    // erase.
    ASSERT_EQ(erases, expected);
    std::vector<std::uint32_t> allPages(16);
    for (std::uint32_t p = 0; p < 16; ++p) allPages[p] = p;
    // All 16 pages are programmed although the image fills only three; the pages past its end
    // still carry a spare record.
    for (std::size_t b = 0; b < 6; ++b) EXPECT_EQ(programsPerBlock[b], allPages) << b;
    EXPECT_EQ(programsPerBlock[6], std::vector<std::uint32_t>{0}) << "the index marker page";

    // The die-1 copy of SysIdx 1 (plane 1): the slot the drive keeps is the plane's own.
    auto page2 = ReadPage(1, 2, 0, 1, 1);
    // Page 2 starts at image sector 2 * 8 = 16, so only sectors 16 to 19 are left to fill it, and
    // its other four sectors are the padding.
    EXPECT_EQ(0, std::memcmp(page2.data(), image.data() + 16 * 512, 4 * 512));
    EXPECT_EQ(std::vector<std::uint8_t>(page2.begin() + 4 * 512, page2.begin() + 8 * 512),
              std::vector<std::uint8_t>(4 * 512, 0));
    const std::uint8_t* slot = page2.data() + 8 * 512;
    // The spare record holds the block's ID in bytes 0 and 16, the map byte for this page in byte
    // 1 and the page number in byte 5.
    EXPECT_EQ(slot[0], 0xE1);
    EXPECT_EQ(slot[1], 0x09);
    EXPECT_EQ(slot[5], 2);
    EXPECT_EQ(slot[16], 0xE1);
    auto past = ReadPage(1, 15, 0, 1, 1);
    // Pages wholly past the image are filled with 0xFF, unlike the zero padding inside the last
    // image page.
    EXPECT_EQ(std::vector<std::uint8_t>(past.begin(), past.begin() + 8 * 512), std::vector<std::uint8_t>(8 * 512, 0xFF));
    EXPECT_EQ(past[8 * 512 + 0], 0xE1);
    EXPECT_EQ(past[8 * 512 + 5], 15);
    EXPECT_EQ(past[8 * 512 + 16], 0xE1);

    // The marker is in the block of index 7: FBlock 1, plane 1, channel 1. It is written to die 0
    // only.
    auto marker = ReadPage(1, 0, 1, 0, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(marker.begin(), marker.begin() + 8 * 512), std::vector<std::uint8_t>(8 * 512, 0));
    const std::uint8_t expectedMarker[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0x5A, 0xAA, 0x5A, 0xAA, 0xE5, 0x25};
    // The 18 bytes compared end just before byte 18, where the serial begins, with the index block
    // ID 0xE5 at byte 16.
    EXPECT_EQ(0, std::memcmp(marker.data() + 8 * 512, expectedMarker, sizeof expectedMarker));
    EXPECT_EQ(marker[8 * 512 + 18], 0) << "the library's serial is 0";
}

TEST(InfoBlockImage, Ps4BankIsPatchedLikeTheBootIsp) {
    Image in;
    auto report = Report();
    ASSERT_EQ(in.Layout(report.data()), 1);
    // The bank is the last 0x20000 bytes of the ISP image. With 1024 sectors, or 0x80000 bytes, it
    // starts at 0x60000.
    const std::size_t bank = in.isp.size() - 0x20000;
    std::memcpy(in.isp.data() + 0x2FFFA, "  SSV3", 6);
    std::memcpy(in.isp.data() + bank, kPs4BankTag, 12);
    in.table[param::kMaker] = 0x98;
    in.table[param::kOptionBitsB] = 0x02;  // byte 6113 becomes 3 in both
    // Build patches bootIsp and isp in place, so the checks below read the input buffers and not
    // the finished image.
    ASSERT_EQ(in.Build(report.data()), 1) << LogOf(report);
    // Both expressions come to 7, though the low bits are written as 1 for the boot ISP and 3 for
    // the bank.
    EXPECT_EQ(in.bootIsp[6114], 1 | 2 | 4);
    EXPECT_EQ(in.isp[bank + 6114], 3 | 2 | 4);
    for (std::size_t at : {6112u, 6113u, 6115u, 6116u, 6117u, 6119u, 6120u, 6121u, 6122u})
        EXPECT_EQ(in.bootIsp[at], in.isp[bank + at]) << at;
    // Four indices make up one FBlock in this table, so 8 / 4 = 2.
    EXPECT_EQ(in.bootIsp[6119], 2) << "SysIdx 0 = index 8 lies in FBlock 2";
}

TEST(InfoBlockImage, RefusedImagesLeaveEveryBufferAsItWas) {
    struct Case {
        const char* name;
        std::uint32_t ispSectors;
        bool bankTag;
        // This is only the size told to the call. The buffer keeps its 18432 bytes and Layout
        // still uses that size, so the refusal comes from the build step.
        std::uint32_t bootIspBytes;
        std::uint8_t sub;
    };
    const Case cases[] = {
        {"family tag without bank tag", 1024, false, 18432, 0x27},
        {"boot ISP too small for its three parts", 1024, true, 12000, 0x28},
    };
    for (const auto& c : cases) {
        Image in;
        auto report = Report();
        ASSERT_EQ(in.Layout(report.data()), 1);
        std::memcpy(in.isp.data() + 0x2FFFA, " BiCS4", 6);
        if (c.bankTag) std::memcpy(in.isp.data() + in.isp.size() - 0x20000, kPs4BankTag, 12);
        // The copies are taken after the tags are planted, so any difference later is the call's
        // own change.
        const auto bootBefore = in.bootIsp;
        const auto ispBefore = in.isp;
        // The image starts as zeros, so a section copied before the refusal would show up in the
        // last check.
        in.image.assign(std::size_t{in.sectors} * 512, 0);
        in.map.assign(in.pages + 1u, 0);
        // Called directly because Build passes a fixed boot ISP size, while one case needs a
        // smaller one.
        const std::uint8_t result = VtlPtestGenInfoBlockBuf(
            in.map.data(), in.start.data(), in.image.data(), in.sectors, in.bootIsp.data(), c.bootIspBytes,
            in.table.data(), 2, in.seed.data(), 16384, in.status.data(), 512, in.status.data(), 512, nullptr, 0,
            in.status.data(), 512, in.bitmap.data(), 2, in.diff.data(), 128, in.opRom.data(), 80, nullptr, 0,
            in.isp.data(), c.ispSectors, report.data());
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(report[1], c.sub) << c.name;
        EXPECT_EQ(in.bootIsp, bootBefore) << c.name;
        EXPECT_EQ(in.isp, ispBefore) << c.name;
        EXPECT_EQ(in.image, std::vector<std::uint8_t>(in.image.size(), 0)) << c.name;
    }
}

TEST(InfoBlockImage, SmallIspImageHasNoBankAndIsCopiedUnchanged) {
    // 64 KB: the bank would begin before the image; the tag lies past its end.
    Image in;
    auto report = Report();
    ASSERT_EQ(in.Layout(report.data()), 1);
    // 128 sectors are 0x10000 bytes, less than the bank's 0x20000, and the family tag's offset
    // 0x2FFFA is also outside. Both lookups have to be bounded by the image size.
    in.isp.assign(128 * 512, 0x66);
    ASSERT_EQ(in.Build(report.data(), 128), 1) << LogOf(report);
    // start[13] is the page where the ISP section begins; 32 sectors per page and 512 bytes per
    // sector turn it into a byte offset.
    EXPECT_EQ(in.image[std::size_t{in.start[13]} * 32 * 512], 0x66);
}

TEST(BadInfoTable, VersionThreeWholeBlockAndPageEntries) {
    auto table = SystemAreaTable();
    table[param::kChMap] = 0x0F;
    table[param::kCeMap] = 0x0F;
    table[param::kDiesPerCe] = 2;
    std::vector<std::uint8_t> page(16384, 0), status(kBlockStatusTableBytes, 0);
    page[8] = 3;
    page[15] = 3;
    std::uint8_t* e0 = page.data() + 16;
    // 0x49 is 0x01 + 0x08 + 0x40, one bit for each of the three fields that equal 1.
    e0[6] = 0x49;  // channel 1, CE 1, die 1
    e0[7] = 0x80;
    // Block numbers are little-endian, one per plane: 0x0123 for plane 0 and 0x0124 for plane 1.
    // Both checks below expect 0x02, the bit of die 1.
    e0[8] = 0x23, e0[9] = 0x01, e0[10] = 0x24, e0[11] = 0x01;
    std::uint8_t* e1 = page.data() + 32;
    // Bytes 2 and 3 read as 0x1105: plane 1 in the top digit and page 0x105 below it. In 0x23 the
    // high digit is the channel and the low one the interleave; with two dies per CE, 3 / 2 gives
    // CE 1 and the remainder die 1.
    e1[2] = 0x05, e1[3] = 0x11, e1[6] = 0x23, e1[7] = 0x01, e1[8] = 0x10;
    auto report = Report();
    ReportContext context(report.data());
    ParseBadInfoTable(page.data(), page.size(), status.data(), table.data(), context.get());
    EXPECT_EQ(status[0x0123 * 64 + 16 + 4 + 0], 0x02);
    EXPECT_EQ(status[0x0124 * 64 + 16 + 4 + 1], 0x02);
    // Page entry: logical channel 2, interleave 3 -> CE 1, die 1; plane 1, page 0x105.
    EXPECT_EQ(status[0x10 * 64 + 2 * 16 + 1 * 4 + 1], 0x02);
    const std::string log = LogOf(report);
    EXPECT_NE(log.find("PageAddr : 0x0105 FailID : 0x01"), std::string::npos) << log;

    // A count past the page's end reads no further than the page.
    std::vector<std::uint8_t> small(64, 0);
    // The count reads 0xFFFF in a page of 64 bytes, so the size argument has to end the walk. The
    // call also runs without a report context.
    small[8] = 0xFF, small[9] = 0xFF, small[15] = 1;
    ParseBadInfoTable(small.data(), small.size(), status.data(), table.data(), nullptr);
}

}  // namespace
}  // namespace fabprobe::test
