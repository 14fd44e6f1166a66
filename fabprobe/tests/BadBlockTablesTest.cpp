/*
 * Checks how the bad-block tables of the original, erase and program scans become one total table,
 * a bitmap with one bit per FBlock, and counts per position. The bitmap step merges the three scan
 * tables and stores the number of bad FBlocks in the parameter table; the count step then works on
 * the total it produced, so it has to run after it. A separate analysis sorts FBlocks by how many
 * of their plane blocks are good, from a mask table with its own layout. The edge cases cover no
 * FBlocks, too many FBlocks and counters that run full.
 */
#include "steps/BadBlockTables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::LogOf;

// One full set of buffers for the bitmap step, zeroed. The FBlock count in the parameter table
// decides how many entries are looked at, so a bad block beyond it has no effect.
struct Tables {
    std::array<std::uint8_t, param::kSize> param{};
    std::vector<std::uint8_t> org = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> erase = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> program = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> total = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(kBitMapBytes, 0);
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);

    explicit Tables(std::uint16_t fblocks) { ParamTableView(param).SetTotalFBlock(fblocks); }
    std::uint8_t BitMap() {
        return VtlPtestGenBadBlockBitMap(param.data(), org.data(), 512, erase.data(), 512, program.data(), 512,
                                         total.data(), 512, bitmap.data(), 1, report.data());
    }
};

// Follows a single bad block through both steps. FBlock 5 is bit 5 of bitmap byte 0, hence 0x20.
// Its counter is at 139 = channel 1 x 128 + die 2 x 4 + plane 3, with CE 0 adding nothing. The
// word at 512 counts bad blocks, the one at 514 FBlocks that have any.
TEST(BadBlockTables, OneBadBlockThroughBitmapAndCounts) {
    Tables t(100);
    // Die 2 of channel 1, CE 0, plane 3 in FBlock 5, found by the erase scan.
    t.erase[5 * 64 + 1 * 16 + 0 * 4 + 3] = 0x04;
    ASSERT_EQ(t.BitMap(), 1);
    EXPECT_EQ(t.bitmap[0], 0x20);
    EXPECT_EQ(ParamTableView(t.param).LaterBadBlockCnt(), 1);
    EXPECT_EQ(std::string(t.bitmap.begin() + 512, t.bitmap.end()), "PhySLCBlk_PASS!!");
    EXPECT_EQ(LogOf(t.report),
              "\nBuild BadBlockBitMap Start\nBuild BadBlockBitMap End\n"
              "PtestGenBadBlockBitMap!! Bad SuperBlock Cnt: 0x00000001\n");

    std::vector<std::uint8_t> counts(kBadCntBytes, 0);
    ASSERT_EQ(VtlPtestCalBadBlockCnt(t.total.data(), 512, counts.data(), 4, nullptr), 1);
    EXPECT_EQ(counts[139], 1);
    EXPECT_EQ(counts[512] | counts[513] << 8, 1);
    EXPECT_EQ(counts[514] | counts[515] << 8, 1);
    EXPECT_EQ(std::string(counts.begin() + 516, counts.end()), "BadCnt-Table");

    // The same tables again: same total, bitmap and count.
    const auto total = t.total;
    const auto bitmap = t.bitmap;
    // The stored count is replaced, not added to, so running the step twice does not double it.
    ASSERT_EQ(t.BitMap(), 1);
    EXPECT_EQ(t.total, total);
    EXPECT_EQ(t.bitmap, bitmap);
    EXPECT_EQ(ParamTableView(t.param).LaterBadBlockCnt(), 1);
}

// With a count of 0 the bad entry in FBlock 0 is ignored, the old count 77 is overwritten with 0,
// and the tag is still written. Bits are only ever added to the bitmap, so a caller who wants a
// fresh one has to zero it first.
TEST(BadBlockTables, NoFBlocksStillTagsAndStoresZero) {
    Tables t(0);
    t.bitmap[3] = 0x81;
    ParamTableView(t.param).SetLaterBadBlockCnt(77);
    t.org[0] = 1;
    ASSERT_EQ(t.BitMap(), 1);
    EXPECT_EQ(t.bitmap[3], 0x81) << "bits already set stay set";
    EXPECT_EQ(t.bitmap[0], 0);
    EXPECT_EQ(ParamTableView(t.param).LaterBadBlockCnt(), 0);
    EXPECT_EQ(std::string(t.bitmap.begin() + 512, t.bitmap.end()), "PhySLCBlk_PASS!!");
}

TEST(BadBlockTables, AnFBlockCountBeyondTheTablesStopsAtTheirEnd) {
    // 65535 FBlocks are claimed but the tables hold 4096, so the loop has to end at FBlock 4095,
    // which is bit 7 of bitmap byte 511.
    Tables t(0xFFFF);
    t.org[4095 * 64] = 1;
    std::vector<std::uint8_t> guard(64, 0xEE);
    // Bytes placed right behind the total table, where the first write past its end would land.
    t.total.insert(t.total.end(), guard.begin(), guard.end());
    ASSERT_EQ(t.BitMap(), 1);
    EXPECT_EQ(ParamTableView(t.param).LaterBadBlockCnt(), 1);
    EXPECT_EQ(t.bitmap[511], 0x80);
    EXPECT_EQ(std::vector<std::uint8_t>(t.total.end() - 64, t.total.end()), guard);
}

TEST(BadBlockTables, CountsSaturateInsteadOfWrapping) {
    std::vector<std::uint8_t> table(kStatusTableBytes, 0);
    for (std::size_t f = 0; f < 300; ++f) table[f * 64] = 0x01;  // channel 0, CE 0, plane 0, die 0
    std::vector<std::uint8_t> counts(kBadCntBytes, 0);
    ASSERT_EQ(GetBadBlockCnt(table.data(), 512, counts.data(), 4, nullptr), 1);
    // A position's counter is one byte and stops at 255; plain wrapping would give 300 - 256 = 44.
    // The two 16-bit counts still hold 300.
    EXPECT_EQ(counts[0], 0xFF) << "300 bad blocks at one place must not read as 44";
    EXPECT_EQ(counts[512] | counts[513] << 8, 300);
    EXPECT_EQ(counts[514] | counts[515] << 8, 300);

    std::fill(table.begin(), table.end(), 0xFF);  // every block bad: 1,048,576 of them
    std::fill(counts.begin(), counts.end(), 0);
    ASSERT_EQ(GetBadBlockCnt(table.data(), 512, counts.data(), 4, nullptr), 1);
    // The block count passes 65535 and stays there, while the 4096 FBlocks still fit their word.
    EXPECT_EQ(counts[512] | counts[513] << 8, 0xFFFF);
    EXPECT_EQ(counts[514] | counts[515] << 8, 4096);
}

TEST(BadBlockTables, AnalysisClassesFBlocksByGoodPlaneBlocks) {
    std::array<std::uint8_t, param::kSize> param{};
    ParamTableView view(param);
    view.SetTotalFBlock(4);
    view.SetChMap(0x03);
    view.SetCeMap(0x01);
    view.SetTotalChNum(2);
    view.SetWays(1);
    view.SetPlanes(2);
    view.SetDiesPerCe(1);
    // 2 channels x 1 way x 2 planes, the number of plane blocks a fully good FBlock has.
    view.SetU8(param::kPlaneBlocksPerFBlock, 4);
    std::vector<std::uint8_t> masks(4 * 128, 0);
    // The mask index is FBlock x 128 + plane x 32 + channel x 8 + CE, unlike the status tables,
    // where the plane is innermost.
    masks[1 * 128 + 0 * 32 + 1 * 8 + 0] = 0x01;                       // FBlock 1: one bad
    masks[2 * 128 + 0] = masks[2 * 128 + 32] = 0x01;                   // FBlock 2: two bad
    for (std::size_t p = 0; p < 2; ++p) {
        for (std::size_t c = 0; c < 2; ++c) masks[3 * 128 + p * 32 + c * 8] = 0x01;  // FBlock 3: all bad
    }
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(PtestAnalysisBadBlock(param.data(), masks.data(), report.data()), 1);
    const std::string log = LogOf(report);
    EXPECT_NE(log.find("2Ch 1Way 2Plane = 4\n"), std::string::npos);
    EXPECT_NE(log.find("FBlock: 2, GdPlaneBlockCnt: 2\n"), std::string::npos);
    // FBlock 0 is the good one; 1, 2 and 3 miss one, two and all four plane blocks, so each lands
    // in a class of its own and none is left for the last line.
    EXPECT_NE(log.find("Good FBlock Num: 1, Bad FBlock Num: 3\n1 Bad plane Block Num: 1\n2 Bad plane Block Num: 1\n"
                       "All Bad plane Block Num: 1\nOther Bad plane Block Num: 0\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fabprobe
