/*
 * Checks the translation of a drive setting table into a parameter table, using a fixture that
 * holds the setting words, the output table and the report block. A test changes a few setting
 * words, runs the step, then reads the table, the status bytes and the log. The output table is
 * also an input, because the channel and CE maps must be in it before the run. The last two tests
 * leave the fixture aside and call the capacity checks and the scan list reader directly.
 */
#include "steps/ParamTableBuild.h"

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

// A 16 KB-page TLC part of maker 0x2C, flash type 24: 2 planes, 1 die per CE, 2112 pages per
// block, 2000 blocks per die, on four channels with four CEs found by the CH/CE map.
struct Fixture {
    std::vector<std::uint8_t> settingBytes = std::vector<std::uint8_t>(kDriveSettingBytes, 0);
    std::array<std::uint8_t, param::kSize> table{};
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
    // This view writes straight into settingBytes, so it must be declared after that vector, and
    // the vector must not be reallocated while the view is in use.
    DriveSettingView setting{settingBytes.data()};

    Fixture() {
        // These six bytes go to setting words 128 to 133, one per word, and come out as table
        // bytes 240 to 245.
        const std::uint8_t id[] = {0x2C, 0xD3, 0x0C, 0x32, 0xEA, 0x30};
        for (std::size_t i = 0; i < 6; ++i) setting.SetWord(128 + i, id[i]);
        setting.SetWord(29, 24);
        setting.SetWord(134, 4);
        setting.SetWord(135, 16);
        setting.SetWord(136, 1952);
        setting.SetWord(138, 2112);
        setting.SetWord(139, 2000);
        setting.SetWord(142, 2);
        setting.SetWord(143, 1);
        setting.SetWord(0, 0x0190);  // 400 MHz
        setting.SetWord(23, 0x66);
        // Each channel ends up with a group of four table bytes. For channel 0, bytes 225 and 226
        // are 0x10 and 0x20, and byte 227 joins the nibbles 0xA and 0x3 into 0xA3. Channel 3 sits
        // 12 bytes further on, so byte 237 is 0x13.
        for (std::size_t c = 0; c < 4; ++c) {
            setting.SetWord(32 + c, 0x10 + c);
            setting.SetWord(36 + c, 0x20 + c);
            setting.SetWord(40 + c, 0x3);
            setting.SetWord(44 + c, 0xA);
        }
        // The maps and totals must agree: 0x0F has four bits set, matching the two counts of 4.
        table[param::kChMap] = 0x0F;
        table[param::kCeMap] = 0x0F;
        table[param::kTotalChNum] = 4;
        table[param::kTotalCeNum] = 4;
    }
    std::uint8_t Run() {
        // The drive argument is null, so the step is exercised on memory buffers alone.
        return VtlPtestTranDriveSettingTableToParamTable(nullptr, settingBytes.data(), table.data(), report.data());
    }
    ParamTableView View() { return ParamTableView(table); }
};

TEST(ParamTableBuild, GoldenBytesOfOneTlcPart) {
    Fixture f;
    ASSERT_EQ(f.Run(), 1) << LogOf(f.report);
    ParamTableView t = f.View();
    EXPECT_TRUE(t.HasTag());
    const std::pair<std::size_t, std::uint32_t> bytes[] = {
        {10, 0x2C}, {175, 24}, {18, 1}, {19, 2}, {22, 4}, {23, 1}, {24, 2}, {25, 2}, {28, 1}, {29, 4},
        {30, 8}, {31, 8}, {106, 2}, {107, 1}, {27, 1}, {64, 32}, {65, 64}, {66, 16}, {67, 32},
        {88, 0x3B}, {89, 0x3C}, {93, 0x80}, {94, 0xFF}, {95, 0xD1}, {138, 4}, {139, 8}, {140, 4},
        {141, 4}, {142, 4}, {143, 8}, {144, 2}, {145, 1}, {146, 2}, {147, 2}, {148, 0}, {149, 2},
        {150, 3}, {151, 5}, {152, 5}, {153, 7}, {158, 10}, {159, 12}, {188, 6}, {119, 23},
        {126, 0x90}, {127, 0x01}, {224, 0x66}, {225, 0x10}, {226, 0x20}, {227, 0xA3}, {237, 0x13},
        {240, 0x2C}, {245, 0x30},
    };
    for (auto [offset, value] : bytes) EXPECT_EQ(f.table[offset], value) << "byte " << offset;
    // Worked from the fixture: 2000 blocks / 2 planes = 1000 FBlocks, 2112 pages / 3 = 704 SLC
    // pages, and 704 * 8 = 5632 (0x1600), where 8 is 4 CEs times 2 planes.
    const std::pair<std::size_t, std::uint16_t> words[] = {
        {50, 1000}, {54, 1000}, {56, 1000}, {70, 2112}, {72, 704}, {74, 5632}, {124, 11252},
        {128, 5624}, {130, 0x4000}, {132, 0x1600}, {134, 0x1600}, {136, 0x2C00}, {154, 1023},
        {180, 499}, {182, 403},
    };
    for (auto [offset, value] : words) EXPECT_EQ(t.U16(offset), value) << "u16 at " << offset;
    // The same factor of 8 gives 16384 * 8 = 0x20000 and 2112 * 8 = 16896. Four times 16896 is
    // 67584, and four times 5632 is 22528. The sector count 468862128 is the IDEMA figure for 240
    // GB.
    const std::pair<std::size_t, std::uint32_t> dwords[] = {
        {76, 0x20000}, {96, 468862128}, {176, 67512}, {184, 22496}, {192, 16896}, {196, 67584}, {200, 22528},
    };
    for (auto [offset, value] : dwords) EXPECT_EQ(t.U32(offset), value) << "u32 at " << offset;
    // The step writes back into its input, so the caller's setting table can differ after a run.
    EXPECT_EQ(f.setting.Word(7), 32u) << "the flash's spare divisor replaces a 0";
    EXPECT_EQ(LogOf(f.report),
              "\nEnter PtestTranDriveSettingTableToParamTable:\nuMinStaticSlcCnt:23\nDone!\n"
              "Exit PtestTranDriveSettingTableToParamTable, uStatus = 1\n");
}

TEST(ParamTableBuild, WorkedCases) {
    {
        SCOPED_TRACE("word 52 overrides the minimum static SLC count; word 7 = 8 stays");
        Fixture f;
        // The value is wider than a byte on purpose: only the low byte, 0xE7, reaches the table,
        // in place of the 23 seen in the golden test.
        f.setting.SetWord(52, 0x1E7);
        f.setting.SetWord(7, 8);
        ASSERT_EQ(f.Run(), 1);
        EXPECT_EQ(f.table[param::kMinStaticSlcCnt], 0xE7);
        EXPECT_EQ(f.setting.Word(7), 8u);
    }
    {
        SCOPED_TRACE("three planes, 3000 blocks per die");
        Fixture f;
        f.setting.SetWord(142, 3);
        f.setting.SetWord(139, 3000);
        f.Run();
        // 3000 blocks / 3 planes gives the same 1000 FBlocks as the fixture's 2000 / 2.
        EXPECT_EQ(f.View().TotalFBlock(), 1000);
        EXPECT_EQ(f.table[27], 1);
    }
    {
        SCOPED_TRACE("one plane clears the multi-plane bits word 180 asks for");
        Fixture f;
        f.setting.SetWord(142, 1);
        f.setting.SetWord(180, 0x0C);
        ASSERT_EQ(f.Run(), 1) << LogOf(f.report);
        EXPECT_EQ(f.table[param::kOptionBitsB] & 0x20, 0);
        EXPECT_EQ(f.table[param::kOptionBitsC] & 0x03, 0);
    }
    {
        SCOPED_TRACE("5000 FBlocks fail the step though the whole table is written");
        Fixture f;
        // 10000 blocks / 2 planes = 5000 FBlocks.
        f.setting.SetWord(139, 10000);
        EXPECT_EQ(f.Run(), 0);
        EXPECT_EQ(f.report[0], 0x12);
        EXPECT_EQ(f.report[1], 0);
        EXPECT_EQ(f.View().TotalFBlock(), 5000);
        EXPECT_EQ(f.table[240], 0x2C) << "built to the end";
        // This late failure still logs the exit line after the error code, unlike the early
        // failures tested further down.
        EXPECT_NE(LogOf(f.report).find("Fail!(ErrorCode=00)\nExit PtestTranDriveSettingTableToParamTable, uStatus = 0\n"),
                  std::string::npos);
    }
}

TEST(ParamTableBuild, EccFitTakesTheStrongestLevelThatFits) {
    // The page offers 16384 + 1952 = 18336 bytes: too few for the 18420 of level 3, but 76 more
    // than the 18260 of level 2.
    Fixture f;
    f.Run();
    // 16 KB + 1952: level 3 needs 18,420 bytes, level 2 with the larger meta needs 18,260.
    EXPECT_EQ(f.table[param::kEccLevel], 2);
    EXPECT_EQ(f.table[param::kSpareLevel], 2);
    Fixture small;
    // Now only 16384 + 100 = 16484 bytes are available, and both levels drop to 0.
    small.setting.SetWord(136, 100);
    small.Run();
    EXPECT_EQ(small.table[param::kEccLevel], 0);
    EXPECT_EQ(small.table[param::kSpareLevel], 0);
}

TEST(ParamTableBuild, EarlyFailuresStopWithoutTheExitLine) {
    {
        Fixture f;
        f.setting.SetWord(29, 0);
        // The marker value also overwrites the preset maps, which does no harm here because the
        // step stops at the flash type.
        f.table.fill(0xCC);
        EXPECT_EQ(f.Run(), 0);
        EXPECT_EQ(f.report[0], 0x12);
        EXPECT_EQ(f.report[1], 3);
        EXPECT_EQ(LogOf(f.report),
                  "\nEnter PtestTranDriveSettingTableToParamTable:\n"
                  "Get FlashType Error, FalshType is 0. Please Add Support Nand List\nFail!(ErrorCode=03)\n");
        // Bytes 0 to 10 and the flash type at 175 are left out of the check; the others must keep
        // the marker, which shows that the build stopped before filling them.
        for (std::size_t i = 11; i < f.table.size(); ++i) {
            if (i == 175) continue;
            ASSERT_EQ(f.table[i], 0xCC) << "byte " << i;
        }
    }
    {
        Fixture f;
        f.setting.SetWord(138, 2000);  // 666 SLC pages: not a whole number of F2H tables
        EXPECT_EQ(f.Run(), 0);
        EXPECT_EQ(f.report[1], 1);
        // The expected ending is exactly 20 characters long, so an exit line after it would make
        // the comparison fail.
        EXPECT_EQ(LogOf(f.report).substr(LogOf(f.report).size() - 20), "Fail!(ErrorCode=01)\n");
    }
}

TEST(ParamTableBuild, IdemaCapacities) {
    EXPECT_EQ(isIdemaCapacity(IdemaSectors(128)), 1);
    EXPECT_EQ(isIdemaCapacity(250069680), 1);  // 128 GB
    // 250 GB follows the same IDEMA formula, 97696368 + 1953504 * (250 - 50) = 488397168, yet only
    // the second function accepts it. The two functions are therefore not interchangeable.
    EXPECT_EQ(isIdemaCapacity(488397168), 0);
    EXPECT_EQ(isIdemaCapacity2(488397168), 1);  // 250 GB
    EXPECT_EQ(isIdemaCapacity2(1953525168), 1);
    EXPECT_EQ(isIdemaCapacity(0), 0);
    EXPECT_EQ(isIdemaCapacity2(0), 0);
}

TEST(ParamTableBuild, ScanSettingLists) {
    std::vector<std::uint8_t> bytes(kDriveSettingBytes, 0);
    DriveSettingView setting(bytes.data());
    setting.SetWord(138, 1024);
    setting.SetWord(135, 16);
    // Each set bit selects one entry: three bits here give three pages, counted against the 1024
    // pages set above, so the last is 1023. The four bits of word 164 give four columns, and 16384
    // is the first byte past the 16 KB of data.
    setting.SetWord(163, 0b1101);
    setting.SetWord(164, 0b1010011);
    setting.SetWord(165, 0x8F);
    setting.SetWord(166, 0x4);
    ScanSettingLists lists;
    // The starting 9 is none of the expected results, so an output left untouched can be told from
    // one that was written.
    std::uint8_t readMode = 9, byteValue = 9, word166 = 9;
    getSettingValueLists(bytes.data(), &lists, &readMode, &byteValue, &word166);
    ASSERT_EQ(lists.pageCount, 3);
    EXPECT_EQ(lists.pages[0], 0);
    EXPECT_EQ(lists.pages[1], 1022);
    EXPECT_EQ(lists.pages[2], 1023);
    ASSERT_EQ(lists.columnCount, 4);
    EXPECT_EQ(lists.columns[0], 0);
    EXPECT_EQ(lists.columns[1], 12);
    EXPECT_EQ(lists.columns[2], 16384);
    EXPECT_EQ(lists.columns[3], 16390);
    EXPECT_EQ(readMode, 1);
    EXPECT_EQ(byteValue, 0xFF);
    EXPECT_EQ(word166, 1);
    // Going from 0x8F to 0x05 changes both halves: the read mode falls from 1 to 0, and the low
    // nibble is no longer 0xF.
    setting.SetWord(165, 0x05);
    byteValue = 9;
    getSettingValueLists(bytes.data(), &lists, &readMode, &byteValue, &word166);
    EXPECT_EQ(byteValue, 9) << "a nibble other than 0 or 0xF leaves the flag alone";
    EXPECT_EQ(readMode, 0);
}

}  // namespace
}  // namespace fabprobe
