/*
 * Compares the report texts for a port's result row character by character, including spacing and
 * line ends. BuildReportStatus picks caption, status and information from the result state: 0 is
 * ready, 1 uses the pass report, 2 the fail report, and 3 leaves the boxes alone. The fail report
 * starts with the step and error lines and adds sections chosen by the codes in the row. Several
 * sections read the same byte arrays in different ways, so each test fills only what its codes
 * make the report read.
 */
#include "ReportStatusText.h"

#include <gtest/gtest.h>

namespace fabtool {
namespace {

PortResultView PassedRow() {
    PortResultView row;
    row.resultState = 1;
    row.totalFBlockBad = 12;
    row.spareFBlock = 40;
    // The counters are 16-bit values, low byte first: 0xE8, 0x03 is 0x03E8 = 1000 and 0x84, 0x03
    // is 0x0384 = 900.
    row.chCeResult[0] = 0xE8, row.chCeResult[1] = 0x03;  // 1000 good
    row.chCeResult[2] = 0x84, row.chCeResult[3] = 0x03;  // 900 required
    row.chCeResult[4] = 3;                                // later bad
    // Each value names its own place, so swapped indexes show up in the table: CH2/CE1 is stored
    // at index 9 with value 21.
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) row.badBlocksPerChCe[ch * 4 + ce] = ch * 10 + ce;
    for (int plane = 0; plane < 4; ++plane)
        for (int i = 0; i < 16; ++i) row.badBlocksPerPlane[plane * 16 + i] = plane + 1;
    // All four planes are filled but only two are declared, so the report has to stop after
    // Plane1.
    row.planeCount = 2;
    return row;
}

// The array runs channel by channel while the table has a row for each CE, so every row picks its
// values four entries apart.
const char* const kChCeTable =
    "     CH0     CH1     CH2     CH3\r\n"
    "CE0  000     010     020     030     \r\n"
    "CE1  001     011     021     031     \r\n"
    "CE2  002     012     022     032     \r\n"
    "CE3  003     013     023     033     \r\n";

const char* const kPassHead =
    "Total Pretest Bad (FBlock) : 12\r\n"
    "Total Spare FBlock         : 40\r\n\r\n"
    "\r\nCurrent Device Good Block      : 1000\r\n"
    "FW Min. Require Good Block     : 900\r\n"
    "Current Device Later Bad Block : 3\r\n"
    "\r\nEach CH/CE Total Physical Bad Block:\r\n";

TEST(ReportStatusText, PassReportGolden) {
    // The last argument asks for the per-plane tables. With false they stay out, although the row
    // has a plane count of 2.
    const auto view = BuildReportStatus(0, PassedRow(), "PASS", false);
    EXPECT_EQ(view.caption, "[ Port - 0 ]");
    EXPECT_EQ(view.status, "PASS");
    EXPECT_EQ(view.information, std::string(kPassHead) + kChCeTable + "\r\n");
}

TEST(ReportStatusText, PassReportWithPerPlaneTables) {
    // P stands for the last digit and occurs nowhere else in the template, so planeTable can
    // replace every P without touching the headings.
    const std::string plane =
        "     CH0     CH1     CH2     CH3\r\n"
        "CE0  00P     00P     00P     00P     \r\n"
        "CE1  00P     00P     00P     00P     \r\n"
        "CE2  00P     00P     00P     00P     \r\n"
        "CE3  00P     00P     00P     00P     \r\n";
    auto planeTable = [&](char digit) {
        std::string t = plane;
        for (char& c : t) if (c == 'P') c = digit;
        return t;
    };
    const std::string expected = std::string(kPassHead) + kChCeTable + "\r\n" +
                                 "Each CH/CE Total Physical Bad Block by Plane:(2)\r\n" + "Plane0\r\n" +
                                 planeTable('1') + "\r\n" + "Plane1\r\n" + planeTable('2') + "\r\n";
    EXPECT_EQ(PassReportText(PassedRow(), true), expected);

    // A plane count of 0 keeps the heading with 0 and no table; more than the row's four
    // planes prints the four it holds.
    PortResultView row = PassedRow();
    row.planeCount = 0;
    EXPECT_EQ(PassReportText(row, true),
              std::string(kPassHead) + kChCeTable + "\r\n" + "Each CH/CE Total Physical Bad Block by Plane:(0)\r\n");
    // The heading repeats the count as given, but the tables stop at Plane3, the last plane with
    // data in the row.
    row.planeCount = 6;
    const std::string six = PassReportText(row, true);
    EXPECT_NE(six.find("by Plane:(6)"), std::string::npos);
    EXPECT_NE(six.find("Plane3\r\n"), std::string::npos);
    EXPECT_EQ(six.find("Plane4\r\n"), std::string::npos);
}

TEST(ReportStatusText, FailWithGradeTableTwiceGolden) {
    PortResultView row;
    row.resultState = 2;
    row.majorCode = 0x72;
    row.subCode = 0x39;
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            // Each die has 16 bytes, four dies to a channel. Only the first five bytes are
            // printed, in hex: CH2/CE1 starts at 2 * 16 + 1 = 0x21 and reads 2122232425.
            std::uint8_t* b = &row.grade[ch * 64 + ce * 16];
            // Two X bytes mark a die without a grade, printed as dashes in both the long and the
            // compact table.
            if (ce == 3) { b[0] = 'X', b[1] = 'X'; continue; }
            for (int i = 0; i < 5; ++i) b[i] = static_cast<std::uint8_t>(ch * 16 + ce + i);
        }
    const std::string grade =
        "\r\n\r\nDifferent Grade Die: \r\n"
        "     CH0           CH1           CH2           CH3\r\n"
        "CE0  0001020304    1011121314    2021222324    3031323334    \r\n"
        "CE1  0102030405    1112131415    2122232425    3132333435    \r\n"
        "CE2  0203040506    1213141516    2223242526    3233343536    \r\n"
        "CE3  --            --            --            --            \r\n";
    const auto view = BuildReportStatus(5, row, "Check B1x Same Grade(72)/(39)", false);
    EXPECT_EQ(view.caption, "[ Port - 5 ]");
    EXPECT_EQ(view.status, "Check B1x Same Grade(72)/(39)");
    // The table is expected twice with step 0x72 and error 0x39. Below, the same error under step
    // 0x30 prints it once.
    EXPECT_EQ(view.information, "STEP : Check B1x Same Grade (0x72)\r\nERROR : B1x Mixed Different Grade Fail(0x39)" +
                                    grade + grade);

    // In decimal, CH1/CE0 has first byte 16 and shows 62, and CH3/CE2 has 50 and shows 96.
    row.parameterTable[240] = 0x89;  // the compact form: b0 + 46 in two digits
    row.majorCode = 0x30;
    EXPECT_EQ(FailReportText(row, false),
              "STEP : Pretest Fail (0x30)\r\nERROR : B1x Mixed Different Grade Fail(0x39)"
              "\r\n\r\nDifferent Grade Die: \r\n"
              "     CH0  CH1  CH2  CH3\r\n"
              "CE0  46   62   78   94   \r\n"
              "CE1  47   63   79   95   \r\n"
              "CE2  48   64   80   96   \r\n"
              "CE3  --   --   --   --   \r\n");
}

TEST(ReportStatusText, FailWithLibrarySectionAndDieMapGolden) {
    PortResultView row;
    row.resultState = 2;
    row.majorCode = 0x30;
    row.subCode = 0x08;
    row.apiCode = 0x07;
    row.librarySubCode = 0x12;
    // Here chCeResult is read as one flag per die at ch * 4 + ce, not as the counters of
    // PassedRow. Any non-zero value marks the die, so 1 and 5 both give an X.
    row.chCeResult[1 * 4 + 0] = 1;  // CH1/CE0
    row.chCeResult[2 * 4 + 3] = 5;  // CH2/CE3
    EXPECT_EQ(FailReportText(row, false),
              "STEP : Pretest Fail (0x30)\r\n"
              "ERROR : Flash Connect Fail (0x08)"
              "\r\n\r\n========   DLL Error Description   ========\r\n"
              "(0x07) : _VtlPtestFlashConnectivityTest Report Fail\r\n"
              "(0x12) : Flash ID is Different with Flash Database\r\n"
              "\r\nThe Below Dies are Different: Ch1_Ce0, Ch2_Ce3, "
              "\r\n\r\nCH/CE Die Map :\r\n"
              "    CH0    CH1    CH2    CH3\r\n"
              "CE0         X                    \r\n"
              "CE1                              \r\n"
              "CE2                              \r\n"
              "CE3                X             \r\n");
}

TEST(ReportStatusText, FailWithCapacityTablesAndShallowErase) {
    // This failure shows the same block counters and die table as a pass report, but not the two
    // totals at its head, even though the row has them.
    PortResultView row = PassedRow();
    row.resultState = 2;
    row.majorCode = 0x30;
    row.subCode = 0x15;
    row.apiCode = 0x15;
    row.librarySubCode = 0x01;
    EXPECT_EQ(FailReportText(row, false),
              "STEP : Pretest Fail (0x30)\r\nERROR : Set Disk Size Fail (0x15)"
              "\r\n\r\n========   DLL Error Description   ========\r\n"
              "(0x15) : _VtlPtestSetDiskCapacity Report Fail\r\n(0x01) : Too much Bad Block\r\n"
              "\r\nCurrent Device Good Block      : 1000\r\n"
              "FW Min. Require Good Block     : 900\r\n"
              "Current Device Later Bad Block : 3\r\n"
              "\r\nEach CH/CE Total Physical Bad Block:\r\n" +
                  std::string(kChCeTable) + "\r\n");

    PortResultView shallow;
    shallow.resultState = 2;
    shallow.majorCode = 0x30;
    shallow.subCode = 0x34;
    shallow.apiCode = 0x23;
    shallow.librarySubCode = 0x02;
    // Bit n of each mask puts channel or CE n in use. A die outside either mask prints a dash
    // whatever its result is.
    shallow.parameterTable[16] = 0x03;  // CH0, CH1
    shallow.parameterTable[17] = 0x05;  // CE0, CE2
    // Results lie at ch * 32 + ce * 8. A 1 prints O, a 2 prints N, and anything else on a die in
    // use prints X: CH0/CE2 holds 7, while CH1/CE2 is never set here and still shows X.
    shallow.shallowErase[0 * 32 + 0 * 8] = 1;
    shallow.shallowErase[1 * 32 + 0 * 8] = 2;
    shallow.shallowErase[0 * 32 + 2 * 8] = 7;
    shallow.shallowErase[3 * 32 + 0 * 8] = 1;  // CH3 not in use
    EXPECT_EQ(ShallowEraseTableText(shallow),
              "\r\n\r\nShallow Erase Fixed for each CH/CE: \r\n"
              "     CH0   CH1   CH2   CH3\r\n"
              "CE0   O     N     -     -    \r\n"
              "CE1   -     -     -     -    \r\n"
              "CE2   X     X     -     -    \r\n"
              "CE3   -     -     -     -    \r\n"
              "\r\nN : Read Fail\r\nO : Fixed\r\nX : Not Fixed\r\n");
    // The table brings its own two leading line breaks, so it follows the library section's last
    // line end without a further separator.
    EXPECT_NE(FailReportText(shallow, false).find("(0x02) : Mixed Different Flash Fail\r\n\r\n\r\nShallow Erase"),
              std::string::npos);
}

TEST(ReportStatusText, SubCodeTablesAndSectionRules) {
    PortResultView row;
    row.resultState = 2;
    row.majorCode = 0x31;
    row.subCode = 0x21;
    // Four bits are set but only three descriptions come out, so a set bit does not always add
    // text. Names are joined by commas with none at the end.
    row.rdtErrorWord = (1 << 1) | (1 << 7) | (1 << 15) | (1 << 3);
    EXPECT_EQ(FailReportText(row, false),
              "STEP : Check RDT Result Fail (0x31)\r\nERROR : RDT Result Fail (0x21)"
              "\r\nRDT Fail Description:Flash TimeOut,VDT Error,Read Fail Count Over TH");
    // Without any error bit the heading is still printed, with nothing behind it.
    EXPECT_EQ(RdtFailDescriptionText(0), "\r\nRDT Fail Description:");

    row.subCode = 0x33;
    row.speedRequirement = 120;
    row.writePerfTable[0] = 7;
    // The index is ch * 32 + ce * 8 + die, so entry 32 is CH1/CE0. Speeds are padded to three
    // digits, 7 becoming 007, and entries left at zero print as dashes.
    row.writePerfTable[1 * 32 + 0 * 8] = 150;
    row.writePerfTable[0 * 32 + 0 * 8 + 1] = 99;  // die 1 is not shown
    EXPECT_EQ(SpeedTableText(row),
              "\r\n\r\nProgram one SLC Block Speed for each CH/CE: \r\n"
              "Test Speed Requirement: 120 MB/S\r\n\r\n"
              "     CH0   CH1   CH2   CH3\r\n"
              "CE0  007   150   ---   ---   \r\n"
              "CE1  ---   ---   ---   ---   \r\n"
              "CE2  ---   ---   ---   ---   \r\n"
              "CE3  ---   ---   ---   ---   \r\n");

    // Fallbacks, no line for 0x42, and a header-only library section.
    row.majorCode = 0;
    row.subCode = 0;
    EXPECT_EQ(FailReportText(row, false), "STEP : Unkown Fail (0x00)\r\nERROR : (0x00)");
    row.subCode = 0x42;
    // This library code has no description, so only the section heading appears.
    row.apiCode = 0x24;
    EXPECT_EQ(FailReportText(row, false),
              "STEP : Unkown Fail (0x00)\r\n\r\n\r\n========   DLL Error Description   ========\r\n");
}

TEST(ReportStatusText, ResultStatesChooseTheBoxes) {
    PortResultView row;
    row.majorCode = 0x30;  // codes of a port that never ran are not shown
    row.resultState = 0;
    auto view = BuildReportStatus(11, row, "whatever", true);
    // A port in state 0 clears the information box and shows Ready in place of the status text
    // passed in.
    EXPECT_TRUE(view.boxesTouched);
    EXPECT_EQ(view.status, "Ready");
    EXPECT_EQ(view.information, "");
    EXPECT_EQ(view.caption, "[ Port - 11 ]");
    row.resultState = 3;
    view = BuildReportStatus(1, row, "whatever", true);
    // With state 3 the caller has to leave its boxes as they are; the empty text must not be taken
    // as an order to clear them.
    EXPECT_FALSE(view.boxesTouched);
    EXPECT_EQ(view.information, "");
}

}  // namespace
}  // namespace fabtool
