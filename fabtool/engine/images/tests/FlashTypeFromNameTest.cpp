/*
 * Checks how a flash part's name becomes a type code, which codes call for a grade comparison, and
 * how the per-die grade table is filled. The name lookup and the code check are tested as plain
 * tables of cases. The grade test reuses its buffers over three calls, so the order of its steps
 * matters.
 */
#include "FlashTypeFromName.h"

#include <gtest/gtest.h>

#include <vector>

namespace fabtool::engine::images {
namespace {

// Longer or rarer texts must be tried before the general ones they contain: "bics5 128GCE" gives
// 26, not 23. "B27A B27B" gives 11, so B27B is tried before B27A. Matching is case-sensitive,
// hence 0 for "BICS4", and 0 also means no match.
TEST(FlashTypeFromName, FirstMatchingTextWinsInTableOrder) {
    struct Case {
        const char* part;
        bool ravenx;
        int code;
    } cases[] = {
        {"Micron B16 256Gb", false, 5},  {"B16 B17", false, 5},          {"B17A", false, 7},
        {"B27A B27B", false, 11},        {"B27A", false, 10},            {"Toshiba bics2", false, 3},
        {"bics3", false, 4},             {"bics4", false, 12},           {"bics4", true, 10},
        {"bics5 128GCE", false, 26},     {"bics5", false, 23},           {"Hynix V3", false, 6},
        {"Hynix V6", false, 17},         {"Hynix V7", false, 22},        {"Hynix V4", false, 0},
        {"Samsung V5", false, 13},       {"Samsung V3", false, 10},      {"Samsung V6", false, 19},
        {"Samsung V4", false, 8},        {"N18A", false, 9},             {"N28A", false, 14},
        {"YMTC TAS", false, 21},         {"YMTC X2", false, 25},         {"YMTC", false, 15},
        {"B37R", false, 16},             {"B36R", false, 18},            {"B47R", false, 20},
        {"N48R", false, 24},             {"N38A", false, 27},            {"BICS4", false, 0},
        {"DemoTLC", false, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FlashTypeFromName(c.part, c.ravenx), c.code) << c.part;
    EXPECT_TRUE(IsHynixV6OrV7Flash("Hynix V7 512Gb", false));
    EXPECT_FALSE(IsHynixV6OrV7Flash("Hynix V3", false));
}

// The decision rests on the code alone. Code 10, for example, is shared by B27A and Samsung V3.
TEST(FlashTypeFromName, OnlyMicronBSeriesCodesNeedTheGradeCheck) {
    for (int code = 0; code < 32; ++code) {
        const bool expected = code == 5 || code == 7 || code == 10 || code == 11 || code == 16 || code == 18 || code == 20;
        EXPECT_EQ(NeedsSameGradeCheck(static_cast<std::uint8_t>(code)), expected) << code;
    }
}

TEST(FillB1xGrade, AbsentPositionsGetXAndMixedGradesFail) {
    std::vector<std::uint8_t> grades(kGradeBufferBytes, 0), info(kDriveInfoBytes, 0), table(kB1xGradeBytes, 0);
    info[16] = 0x0F;  // channels 0-3
    info[17] = 0x01;  // CE 0
    // Grades are set for all 16 positions, including CEs the mask leaves out, so an 'X' in the
    // table can only come from the mask.
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t b = 0; b < 16; ++b) grades[1024 + i * 16 + b] = 0xA0;
    EXPECT_TRUE(FillB1xGrade(grades, info, 0x2C, table));
    for (std::size_t ch = 0; ch < 4; ++ch) {
        for (std::size_t ce = 0; ce < 4; ++ce) {
            const std::uint8_t expected = ce == 0 ? 0xA0 : 'X';
            EXPECT_EQ(table[(ch * 4 + ce) * 16], expected) << ch << "/" << ce;
            EXPECT_EQ(table[(ch * 4 + ce) * 16 + 15], expected) << ch << "/" << ce;
        }
    }
    // Channel 2, CE 0 differs in its last byte.
    grades[1024 + 8 * 16 + 15] = 0xA1;
    EXPECT_FALSE(FillB1xGrade(grades, info, 0x2C, table));
    EXPECT_EQ(table[12 * 16], 0xA0) << "slots after the mismatch are still filled";
    // Intel entries are 8 bytes packed: the slot of channel 2 is entry 8 at 1024 + 64.
    EXPECT_TRUE(FillB1xGrade(grades, info, 0x89, table));
}

}  // namespace
}  // namespace fabtool::engine::images
