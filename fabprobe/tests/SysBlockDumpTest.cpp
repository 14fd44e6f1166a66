// Reading a built drive's system area back: the information block written by the library, the
// index page the drive's final firmware adds at boot, and what both dumps log about them.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulatedDrives.h"
#include "SystemAreaTestSupport.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/SysBlockDump.h"

namespace fabprobe::test {
namespace {

constexpr std::size_t kG = kSystemAreaSectors;
constexpr std::size_t kPageBytes = kG * 512;

bool Has(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

// A drive whose information block the library built and wrote, booted once into its final
// firmware and brought back onto the test firmware.
class SysBlockDump : public SystemAreaDrive {
protected:
    // Lays out, builds and writes an information block; the image as written.
    void WriteInfoBlock(std::uint8_t eccLevel) {
        table = SystemAreaTable(eccLevel);
        std::array<std::uint8_t, 15> start{};
        std::vector<std::uint8_t> bootIsp(18432, 0x11), seed(16384, 0x22), status(512 * 512, 0), bitmap(1024, 0x33),
            diff(128 * 512, 0x44), opRom(80 * 512, 0x55), isp(1024 * 512, 0x66);
        std::memcpy(bootIsp.data() + 16, "BOOTISP", 7);
        std::uint32_t sectors = 0;
        std::uint16_t pages = 0;
        auto report = Report();
        ASSERT_EQ(VtlPtestCalculateInfoBlockBufSize(&sectors, &pages, table.data(), start.data(), 18432, 2, 16384, 512,
                                                    512, 0, 512, 2, 128, 80, 0, 512, 512, report.data()), 1)
            << LogOf(report);
        image.assign(std::size_t{sectors} * 512, 0);
        std::vector<std::uint8_t> map(pages + 1u, 0);
        ASSERT_EQ(VtlPtestGenInfoBlockBuf(map.data(), start.data(), image.data(), sectors, bootIsp.data(), 18432,
                                          table.data(), 2, seed.data(), 16384, status.data(), 512, status.data(), 512,
                                          nullptr, 0, status.data(), 512, bitmap.data(), 2, diff.data(), 128,
                                          opRom.data(), 80, nullptr, 0, isp.data(), 1024, report.data()), 1)
            << LogOf(report);
        ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), map.data(), image.data(), sectors, table.data(), report.data()), 1)
            << LogOf(report);
        imagePages = pages;
        // The final firmware boots from it and adds its index page; then the test firmware again.
        PowerCycleIntoTestFirmware();
        Forget();
    }

    std::array<std::uint8_t, param::kSize> table{};
    std::vector<std::uint8_t> image;
    std::size_t imagePages = 0;
};

TEST_F(SysBlockDump, DumpsTheInfoBlockAndFindsTheFirmwaresBadInfoPage) {
    ASSERT_NO_FATAL_FAILURE(WriteInfoBlock(3));
    std::vector<std::uint8_t> out(param::kSize), dump(kDumpBufferBytes), badInfo(kBadInfoBufferBytes, 0x5A);
    std::uint8_t flag = 0xEE;
    auto report = Report();
    ASSERT_EQ(VtlPtestDumpSysBlock(Drive(0), out.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                                   report.data()), 1);
    const std::string log = LogOf(report);
    EXPECT_EQ(flag, kDumpedInfoBlock | kFoundIndexBlock | kFoundBadInfoLocation) << log;
    EXPECT_EQ(0, std::memcmp(dump.data(), image.data(), image.size()));

    // Every page of the block carries the info ID: all Q = byte 118 + 40 pages are read.
    // SysIdx 0 is index 8: FBlock 2, plane 0, channel 0.
    EXPECT_TRUE(Has(log, "Enter dump SysIdx0: ")) << log;
    EXPECT_TRUE(Has(log, "Dump InfoBlock Success, uSysIdx 0x00, FBlcok: 0x0002, Ch:0x00, uIntlv:0x00, uCe:0x00, "
                         "uDie:0x00, uPlane:0x00, FPage:0x" + getHexString(table[param::kIspCore0StartPage] + 40u, 4)))
        << log;

    // The firmware's index page (page 1 of SysIdx 3 = index 11: FBlock 2, plane 1, way 0,
    // channel 1) names itself.
    EXPECT_TRUE(Has(log, "Found the latest IndexBlock Idx 0x00, FBlcok: 0x0002, Ch:0x01, uIntlv:0x00, uCe:0x00, "
                         "uDie:0x00, uPlane:0x01, FPage:0x0000")) << log;
    EXPECT_TRUE(Has(log, "Found BadInfoTable Success at FBlcok: 0x0002, Ch:0x01, uIntlv:0x00, uCe:0x00, uDie:0x00, "
                         "uPlane:0x01, FPage:0x0001")) << log;
    EXPECT_EQ(badInfo[0x13], 0x5A) << "bytes around the record are the caller's";
    EXPECT_EQ(badInfo[0x18], 0x5A);
    EXPECT_EQ(badInfo[0x1E], 0x5A);
    EXPECT_TRUE(Has(log, "uDumpSysBlockSucsFlag: 0x07")) << log;
    EXPECT_TRUE(Has(log, "Exit Ptest DumpSysBlock, Status=1")) << log;
}

TEST_F(SysBlockDump, ACopyThatEndsPastTheIspCoreIsWholeAndShowsThePageAfterItsEnd) {
    ASSERT_NO_FATAL_FAILURE(WriteInfoBlock(3));
    // SysIdx 0 rewritten with the info ID on pages 0 .. byte 118 + 1 only: page byte 118 + 2
    // carries another block's ID, where the image ends.
    const std::uint32_t end = table[param::kIspCore0StartPage] + 2u;
    ASSERT_EQ(VtlNonDataVendorCmdErasePhysicalBlock(Drive(0), 2, 0, 0, 0, 0x80, 0x84, nullptr), 1);
    std::vector<std::uint8_t> page((kG + 1) * 512);
    for (std::uint32_t p = 0; p <= end; ++p) {
        std::fill(page.begin(), page.end(), 0xFF);
        if (p * kPageBytes < image.size())
            std::memcpy(page.data(), image.data() + p * kPageBytes, std::min(kPageBytes, image.size() - p * kPageBytes));
        std::fill(page.begin() + kPageBytes, page.end(), 0);
        page[kPageBytes] = p < end ? 0xE1 : 0xE7;
        page[kPageBytes + 16] = page[kPageBytes];
        ASSERT_EQ(VtlDataOutVendorCmdWritePhysicalPage(Drive(0), page.data(), kG + 1, 2, static_cast<std::uint16_t>(p),
                                                       0, 0, 0, 0x80, 0, p < 4 ? 0x95 : 0xC5, nullptr), 1) << p;
    }
    std::vector<std::uint8_t> out(param::kSize), dump(kDumpBufferBytes), badInfo(kBadInfoBufferBytes);
    std::uint8_t flag = 0;
    auto report = Report();
    ASSERT_EQ(VtlPtestDumpSysBlock(Drive(0), out.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                                   report.data()), 1);
    const std::string log = LogOf(report);
    EXPECT_EQ(flag & kDumpedInfoBlock, kDumpedInfoBlock) << log;
    EXPECT_FALSE(Has(log, "Fail in, SysIdx 0x00, FBlcok: 0x0002, Ch:0x00, uIntlv:0x00, uCe:0x00, uDie:0x00, "
                          "uPlane:0x00, FPage:0x" + getHexString(end, 4))) << log;
    EXPECT_TRUE(Has(log, "Dump InfoBlock Success, uSysIdx 0x00, FBlcok: 0x0002, Ch:0x00, uIntlv:0x00, uCe:0x00, "
                         "uDie:0x00, uPlane:0x00, FPage:0x" + getHexString(end + 1, 4))) << log;
    EXPECT_EQ(0, std::memcmp(dump.data(), image.data(), end * kPageBytes));
}

// Index pages the drive's firmware could leave in the later candidates (SysIdx 4..7 = indices
// 12..15: FBlock 3, channel fastest, then plane).
TEST_F(SysBlockDump, LatestIndexBlockTakesTheLaterOfEqualSerialsAndItsLastLocation) {
    ASSERT_NO_FATAL_FAILURE(WriteInfoBlock(3));
    struct Spare {
        std::uint8_t channel, plane;
        std::uint16_t page;
        std::array<std::uint8_t, 6> location;  // bytes 8..13
        std::uint8_t id;
        std::uint32_t serial;
    };
    const std::array<std::uint8_t, 6> marker{0, 0, 0, 0, 0, 0};
    const Spare pages[] = {
        {0, 0, 0, marker, 0xE5, 9},                                  // candidate 1
        {1, 0, 0, marker, 0xE5, 9},                                  // candidate 2: equal, later
        {0, 1, 0, marker, 0xE5, 5},                                  // candidate 3: older
        // candidate 4 is left erased: its read fails
        {1, 0, 1, {0x23, 0x41, 0x00, 0x00, 0x05, 0x40}, 0, 0},       // a location
        {1, 0, 2, {0x23, 0x41, 0xFF, 0x00, 0x05, 0x40}, 0, 0},       // one byte 0xFF: none
        {1, 0, 3, {0x34, 0x82, 0x12, 0xC0, 0x07, 0x81}, 0, 0},       // the last location
        // page 4 is left erased: the search ends there
        {1, 0, 5, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 0, 0},
    };
    std::vector<std::uint8_t> buffer((kG + 1) * 512);
    for (const Spare& p : pages) {
        std::fill(buffer.begin(), buffer.end(), 0);
        std::uint8_t* slot = buffer.data() + kPageBytes + p.plane * 32u;
        std::memcpy(slot + 8, p.location.data(), 6);
        slot[16] = p.id;
        for (int i = 0; i < 4; ++i) slot[18 + i] = static_cast<std::uint8_t>(p.serial >> (8 * i));
        ASSERT_EQ(VtlDataOutVendorCmdWritePhysicalPage(Drive(0), buffer.data(), kG + 1, 3, p.page, p.channel, 0, 0,
                                                       static_cast<std::uint8_t>(0x80 | p.plane), 0, 0xC5, nullptr), 1);
    }
    std::vector<std::uint8_t> out(param::kSize), dump(kDumpBufferBytes), badInfo(kBadInfoBufferBytes, 0x5A);
    std::uint8_t flag = 0;
    auto report = Report();
    ASSERT_EQ(VtlPtestDumpSysBlock(Drive(0), out.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                                   report.data()), 1);
    const std::string log = LogOf(report);
    EXPECT_EQ(flag, kDumpedInfoBlock | kFoundIndexBlock | kFoundBadInfoLocation) << log;
    EXPECT_TRUE(Has(log, "IndexBlock index 0x02 is the latest IndexBlock for now.")) << log;
    EXPECT_TRUE(Has(log, "IndexBlock index 0x03 is not the latest IndexBlock.")) << log;
    EXPECT_TRUE(Has(log, "IndexBlock index 0x04 Read Page0 ECC failed.")) << log;
    EXPECT_TRUE(Has(log, "Found the latest IndexBlock Idx 0x02, FBlcok: 0x0003, Ch:0x01, uIntlv:0x00, uCe:0x00, "
                         "uDie:0x00, uPlane:0x00, FPage:0x0000")) << log;
    EXPECT_TRUE(Has(log, "Fail in, Index Block 0x02, FBlcok: 0x0003, Ch:0x01, uIntlv:0x00, uCe:0x00, uDie:0x00, "
                         "uPlane:0x00, FPage:0x0004")) << log;
    // Page 3: FBlock 0x234, channel 2, plane 3, page 0x107, way 2 -> CE 2, die 0 (one die per CE).
    const std::vector<std::uint8_t> record{0x34, 0x02, 0x07, 0x01, 0x5A, 0x00, 0x02, 0x02, 0x02, 0x03};
    EXPECT_EQ(std::vector<std::uint8_t>(badInfo.begin() + 0x14, badInfo.begin() + 0x1E), record);
    EXPECT_TRUE(Has(log, "Found BadInfoTable Success at FBlcok: 0x0234, Ch:0x02, uIntlv:0x02, uCe:0x02, uDie:0x00, "
                         "uPlane:0x03, FPage:0x0107")) << log;
}

TEST_F(SysBlockDump, WithTheBootEccTheBootPagesAreReadShortWithTheirSpareLast) {
    ASSERT_NO_FATAL_FAILURE(WriteInfoBlock(1));
    std::vector<std::uint8_t> out(param::kSize), dump(kDumpBufferBytes), badInfo(kBadInfoBufferBytes);
    std::uint8_t flag = 0;
    auto report = Report();
    ASSERT_EQ(VtlPtestDumpSysBlock(Drive(0), out.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                                   report.data()), 1);
    ASSERT_EQ(flag & kDumpedInfoBlock, kDumpedInfoBlock) << LogOf(report);

    // The reads of SysIdx 0's pages: 0..3 boot mode with G - 3 sectors, the rest G + 1.
    std::vector<SeenCommand> reads;
    for (const SeenCommand& c : Seen())
        if (c.Opcode() == 0xC2 && c.SubOp() == 0x4E && (c.Dword(13) & 0xFFFF) == 2 &&
            (c.Dword(14) & ~0x8000u) == 0)
            reads.push_back(c);
    ASSERT_GT(reads.size(), 5u);
    for (std::size_t p = 0; p < 5; ++p) {
        EXPECT_EQ(reads[p].bytes[49], p < 4 ? 0x95 : 0xC5) << p;
        EXPECT_EQ(reads[p].dataBytes, (p < 4 ? kG - 3 : kG + 1) * 512) << p;
    }

    // Pages 0..3 hold what the boot ROM reads, then the spare sector and three sectors of zeros.
    const std::vector<std::uint8_t> zeros(3 * 512, 0);
    for (std::size_t p = 0; p < 4; ++p) {
        const std::uint8_t* page = dump.data() + p * kPageBytes;
        EXPECT_EQ(0, std::memcmp(page, image.data() + p * kPageBytes, (kG - 4) * 512)) << p;
        EXPECT_EQ(page[(kG - 4) * 512], 0xE1) << p;
        EXPECT_EQ(0, std::memcmp(page + (kG - 3) * 512, zeros.data(), zeros.size())) << p;
    }
    EXPECT_EQ(0, std::memcmp(dump.data() + 4 * kPageBytes, image.data() + 4 * kPageBytes, image.size() - 4 * kPageBytes));
}

TEST_F(SysBlockDump, SwapDumpLogsEachSysIdxItEnters) {
    ASSERT_NO_FATAL_FAILURE(WriteInfoBlock(3));
    std::vector<std::uint8_t> dump(kDumpBufferBytes);
    std::uint16_t sectors = 0;
    auto report = Report();
    // This image is shorter than the swap's page count (ISP core 1 start + 68): every copy
    // fails, which is enough to see what the dump logs on its way.
    EXPECT_EQ(VtlPtestSwapInfoBlock(Drive(0), dump.data(), &sectors, nullptr, 0, nullptr, 0, report.data()), 0);
    const std::string log = LogOf(report);
    for (int sysIdx = 0; sysIdx < 8; ++sysIdx)
        EXPECT_TRUE(Has(log, "Enter dump SysIdx" + std::to_string(sysIdx) + ": ")) << log;
    EXPECT_TRUE(Has(log, "Dump full infoBlock fail")) << log;
    EXPECT_TRUE(Has(log, "\nEnter PtestDumpSysBlock2:")) << log;
    EXPECT_TRUE(Has(log, "Enter dump SysIdx0: ")) << log;
    EXPECT_FALSE(Has(log, "Enter find the latest IndexBlockIdx 0: ")) << log;
    EXPECT_TRUE(Has(log, "Found the latest IndexBlock Idx 0x00")) << log;
}

}  // namespace
}  // namespace fabprobe::test
