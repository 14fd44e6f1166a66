/*
 * Checks how VtlPtestSetDiskCapacity turns block counts and drive settings into a sector capacity
 * and a block budget. A Budget starts as a drive that passes, each test changes the few settings
 * it is about, and Run then fills the parameter table, the report and its log. The expected
 * numbers can be followed by hand from the 179,968 sectors of one FBlock. Failures are told apart
 * by the second report byte, and the parameter table receives its capacity only on success.
 */
#include "steps/DiskCapacity.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/DriveSettingTable.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::LogOf;

// A flash of type 0x08 with 179,968 sectors per FBlock: 8 system blocks, 20 static SLC,
// 10 later-bad and 2 Type2 blocks.
struct Budget {
    std::vector<std::uint8_t> settingBytes = std::vector<std::uint8_t>(kDriveSettingBytes, 0);
    std::array<std::uint8_t, param::kSize> table{};
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
    // Both views write straight into the buffers declared above them, so these members have to
    // stay in this order and a Budget should not be copied.
    DriveSettingView setting{settingBytes.data()};
    ParamTableView view{table};

    explicit Budget(std::uint16_t total = 1000) {
        setting.SetWord(29, 0x08);
        setting.SetWord(7, 16);
        setting.SetWord(140, 900);
        view.SetSysBlockCnt(8);
        view.SetTotalFBlock(total);
        view.SetLaterBadBlockCnt(10);
        view.SetU8(param::kMinStaticSlcCnt, 20);
        view.SetU8(param::kType2BlockNum, 2);
        // 5,624 x 32 gives the 179,968 sectors per FBlock on which the tests base their sums.
        view.SetU16(param::kUsablePagesPerF2h, 5624);
        view.SetU8(141, 4);
        view.SetU32(param::kSectorsPerF2hTable, 0x20000);
    }
    std::uint8_t Run() {
        std::uint8_t notRead[16] = {};
        return VtlPtestSetDiskCapacity(nullptr, settingBytes.data(), table.data(), notRead, 2, report.data());
    }
    std::string Log() const { return LogOf(report); }
};

TEST(DiskCapacity, BudgetOfOneDrive) {
    Budget b;
    ASSERT_EQ(b.Run(), 1) << b.Log();
    EXPECT_EQ(b.view.TotalDatSector(), 117231408u) << "60 GB: the ladder's largest entry below 179,968,000";
    // 1000 FBlocks less 8 system, 20 static SLC, 10 later-bad and 2 Type2 blocks leave 960.
    EXPECT_EQ(b.view.U16(param::kTotalStaticTlc), 960);
    EXPECT_EQ(b.view.U16(param::kTlcFullCacheGcThr), 806);
    EXPECT_EQ(b.view.U16(param::kF2hTablesForData), 895);
    EXPECT_EQ(b.view.U16(param::kStaticSlcAfterTcg), 20);
    const std::uint8_t* area = b.report.data() + status::kStepResultArea;
    // The good blocks: 1000 less the 10 later-bad and 2 Type2 blocks.
    EXPECT_EQ(area[0] | area[1] << 8, 988);
    // 117,231,408 sectors fill 651.4 FBlocks, so 652 are needed. A spare of 1/16 rounds up to 41,
    // and with the 8 system and 20 static SLC blocks the minimum is 652 + 41 + 28 = 721.
    EXPECT_EQ(area[2] | area[3] << 8, 721);
    EXPECT_EQ(area[4] | area[5] << 8, 10);
    const std::string log = b.Log();
    EXPECT_NE(log.find("u16UsedBlock: 1000 == u16TotalFBlock: 1000\n"), std::string::npos);
    EXPECT_NE(log.find("DataBlock Cnt: 652(Dec)"), std::string::npos);
    EXPECT_NE(log.find("u16MinGoodBlock(Spec.): 900\n"), std::string::npos);
    EXPECT_NE(log.find("Total SLCBlock Cnt: 287\n"), std::string::npos);
    EXPECT_TRUE(log.ends_with("--------\nDone!\nExit PtestSetDiskCapacity, uStatus = 1\n"));
}

TEST(DiskCapacity, LadderTakesTheEntryStrictlyBelow) {
    EXPECT_EQ(LadderCapacityBelow(0x08, 500000000), 468862128u);
    // A product equal to an entry does not earn that entry but the next one down, and a product
    // below the whole ladder gives 0.
    EXPECT_EQ(LadderCapacityBelow(0x08, 468862128), 234441648u);
    EXPECT_EQ(LadderCapacityBelow(0x08, 1000), 0u);
    // Cut to 32 bits, 5,000,000,000 would become 705,032,704 and pick a far smaller capacity.
    EXPECT_EQ(LadderCapacityBelow(0x08, 5000000000ull), 3750748848u) << "a product beyond 32 bits is not wrapped";
    EXPECT_EQ(LadderCapacityBelow(0x10, 5000000000ull), 4000797360u);
}

TEST(DiskCapacity, SpareRatioCases) {
    struct Case {
        const char* what;
        std::uint16_t total;
        std::uint32_t ratio;
        std::uint8_t result, sub;
        std::string logged;
    };
    const Case cases[] = {
        {"N = 16, 1000 data blocks", 2000, 16, 1, 0, "u16MinTotalStaticTlc 1063 "},
        {"N = 128 asks 12 spare blocks, not 8", 1050, 128, 0, 7, "u16GoodBlock: 1038<u16MinGoodBlock: 1036\nu32TlcOp: 8\n"},
        {"N = 0", 2000, 0, 0, 5, "uSpareRatio: 1/0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Budget b(c.total);
        // A capacity given in word 5 replaces the ladder; this one needs exactly 1000 data blocks.
        // For N = 128 the need is 1000 + 12 + 28 = 1040, above the 1038 good blocks, whereas the
        // logged 1036 counts only 8 spare ones.
        b.setting.SetWord(5, 179968u * 1000u);
        b.setting.SetWord(7, c.ratio);
        EXPECT_EQ(b.Run(), c.result);
        EXPECT_EQ(b.report[1], c.sub);
        if (c.sub) {
            EXPECT_EQ(b.report[0], 0x0D);
        }
        EXPECT_NE(b.Log().find(c.logged), std::string::npos) << b.Log();
        EXPECT_NE(b.Log().find("Exit PtestSetDiskCapacity"), std::string::npos);
    }
}

TEST(DiskCapacity, TcgAreaAndItsBlocks) {
    {
        Budget b(1000);
        b.setting.SetWord(5, 1000000003);
        b.setting.SetWord(27, 0x20);
        EXPECT_EQ(b.Run(), 0);
        // 1,000,000,003 leaves 3 when divided by 8, so 5 sectors pad it to a multiple of 8.
        EXPECT_EQ(b.table[param::kTcgSectorPadding], 5);
        EXPECT_NE(b.Log().find("TotalDatSector: 1000565256(Dec)"), std::string::npos);
        EXPECT_EQ(b.report[1], 2) << "the data blocks cannot hold it";
        EXPECT_EQ(b.view.TotalDatSector(), 0u) << "the table is written only on success";
    }
    {
        // 0x8000 TCG sectors on a capacity that ends exactly on an FBlock need one more block:
        // taken from the 20 static SLC blocks.
        Budget b(1000);
        b.setting.SetWord(5, 179968u * 600u);
        b.setting.SetWord(27, 0x2000);
        ASSERT_EQ(b.Run(), 1) << b.Log();
        EXPECT_EQ(b.table[param::kMinStaticSlcCnt], 19);
        EXPECT_EQ(b.view.U16(param::kStaticSlcAfterTcg), 19);
        EXPECT_EQ(b.table[param::kTcgSectorPadding], 0);
    }
    {
        Budget b(1000);
        b.view.SetU8(param::kMinStaticSlcCnt, 1);
        b.setting.SetWord(5, 179968u * 600u);
        b.setting.SetWord(27, 0x2000);
        // The extra block is taken only while static SLC blocks would remain; with a single one
        // the count stays at 1.
        EXPECT_EQ(b.Run(), 1) << "one extra block equal to the static SLC count changes nothing";
        EXPECT_EQ(b.table[param::kMinStaticSlcCnt], 1);
    }
}

TEST(DiskCapacity, FailuresWithAndWithoutSummary) {
    {
        Budget b;
        b.setting.SetWord(29, 0x1C);
        EXPECT_EQ(b.Run(), 0);
        EXPECT_EQ(b.report[0], 0x0D);
        EXPECT_EQ(b.report[1], 3);
        const std::string log = b.Log();
        EXPECT_TRUE(log.ends_with("\nCan not judge Total Static Tlc.\nFail!(ErrorCode=03)\n")) << log;
        // This failure comes before the block summary is logged.
        EXPECT_EQ(log.find("Block formula list"), std::string::npos);
    }
    {
        Budget b;
        b.setting.SetWord(29, 0);
        EXPECT_EQ(b.Run(), 0);
        EXPECT_EQ(b.Log(),
                  "\nEnter PtestSetDiskCapacity:\nGet FlashType Error, FalshType is 0. Please Add Support Nand List\n"
                  "Fail!(ErrorCode=03)\n");
    }
    {
        // Block counts whose sum leaves 16 bits: too much bad, not a wrapped small budget.
        Budget b;
        // 65,520 + 8 + 20 + 2 = 65,550; in 16 bits that would shrink to 14 and look like a healthy
        // drive.
        b.view.SetLaterBadBlockCnt(0xFFF0);
        EXPECT_EQ(b.Run(), 0);
        EXPECT_EQ(b.report[1], 1);
        EXPECT_NE(b.Log().find("Too much Bad: TotalFBlock(1000) < u16NonDataFBlock(65550) Fail!!!!!"), std::string::npos);
    }
    {
        Budget b;
        b.view.SetU16(param::kUsablePagesPerF2h, 0);
        EXPECT_EQ(b.Run(), 0) << "no sectors per FBlock: no division by zero";
        EXPECT_EQ(b.report[1], 2);
    }
}

}  // namespace
}  // namespace fabprobe
