#include "BadBlockMap.h"
#include "FinishPromptChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace fabtool {
namespace {

std::vector<std::uint8_t> ParameterPage(int fblocks, int planes, int dies) {
    std::vector<std::uint8_t> page(2048, 0);
    page[19] = static_cast<std::uint8_t>(planes);
    page[23] = static_cast<std::uint8_t>(dies);
    page[50] = static_cast<std::uint8_t>(fblocks & 0xFF);
    page[51] = static_cast<std::uint8_t>(fblocks >> 8);
    return page;
}

TEST(BadBlockMap, CountsDieBitsPerChannelCePlaneAndPrints) {
    const auto page = ParameterPage(3, 2, 2);
    std::vector<std::uint8_t> table(3 * 64, 0);
    table[0 * 64 + 0 * 16 + 0 * 4 + 0] = 0x03;  // FBlock 0, CH0 CE0 plane 0: dies 0 and 1
    table[1 * 64 + 2 * 16 + 1 * 4 + 1] = 0x01;  // FBlock 1, CH2 CE1 plane 1
    table[2 * 64 + 2 * 16 + 1 * 4 + 1] = 0xFC;  // die bits 2..7 beyond the 2 dies: not counted
    table[2 * 64 + 3 * 16 + 3 * 4 + 3] = 0x01;  // plane 3 beyond the 2 planes: not printed
    const auto counts = CountBadBlocks(page, table);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->counts[0][0][0], 2);
    EXPECT_EQ(counts->counts[2][1][1], 1);
    const std::vector<std::string> expected = {
        "----------  Total  -----------",
        "       CH0   CH1   CH2   CH3",
        "CE0      2     0     0     0  ",
        "CE1      0     0     1     0  ",
        "CE2      0     0     0     0  ",
        "CE3      0     0     0     0  ",
        "---------  Plane0  ----------",
        "       CH0   CH1   CH2   CH3",
        "CE0      2     0     0     0",
        "CE1      0     0     0     0",
        "CE2      0     0     0     0",
        "CE3      0     0     0     0",
        "---------  Plane1  ----------",
        "       CH0   CH1   CH2   CH3",
        "CE0      0     0     0     0",
        "CE1      0     0     1     0",
        "CE2      0     0     0     0",
        "CE3      0     0     0     0",
        "------------------------------",
    };
    EXPECT_EQ(BadBlockMapLines(*counts), expected);
}

TEST(BadBlockMap, BoundsOfThePageAndTheTable) {
    std::vector<std::uint8_t> table(64, 0xFF);
    // More FBlocks than the table holds: nothing is counted.
    EXPECT_FALSE(CountBadBlocks(ParameterPage(2, 4, 8), table));
    EXPECT_FALSE(CountBadBlocks(std::vector<std::uint8_t>(40, 0), table));
    // Planes and dies past the table's layout count over the four planes and eight dies it has.
    const auto wide = CountBadBlocks(ParameterPage(1, 9, 12), table);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->planes, 4);
    EXPECT_EQ(wide->counts[3][3][3], 8);
    // Zero planes: the total table with zero sums and no plane table.
    const auto none = CountBadBlocks(ParameterPage(1, 0, 8), table);
    ASSERT_TRUE(none);
    const auto lines = BadBlockMapLines(*none);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "CE0      0     0     0     0  ");
}

TEST(BadBlockMap, DiskTextSwitchesToGigabytesAboveOneBillionBytes) {
    EXPECT_EQ(BadInfoDiskText(3, 1953124, "M"), "Disk3:999MB M");  // 999,999,488 bytes
    EXPECT_EQ(BadInfoDiskText(3, 1953125, "VX SSD"), "Disk3:1000MB VX SSD");      // exactly 1e9 bytes
    EXPECT_EQ(BadInfoDiskText(3, 1953126, "VX SSD"), "Disk3:1GB VX SSD");
    EXPECT_EQ(BadInfoDiskText(0, 1000215216, ""), "Disk0:512GB ");
}

TEST(FinishPromptChoice, KeysAndButtonsSetOneFlagAndShowingClearsBoth) {
    FinishPromptChoice prompt;
    prompt.ChooseStop();
    prompt.Shown();
    EXPECT_EQ(prompt.IsStopChosen(), 0);
    EXPECT_FALSE(prompt.RestartChosen());
    EXPECT_FALSE(prompt.KeyDown(32));
    EXPECT_TRUE(prompt.KeyDown(27));
    EXPECT_EQ(prompt.IsStopChosen(), 1);
    EXPECT_TRUE(prompt.KeyDown(13));
    EXPECT_EQ(prompt.IsStopChosen(), 0);
    EXPECT_TRUE(prompt.RestartChosen());
}

}  // namespace
}  // namespace fabtool
