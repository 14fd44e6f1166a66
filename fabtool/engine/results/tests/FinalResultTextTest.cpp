/*
 * Builds the final result of a port from the codes a flow leaves behind and checks its text,
 * style, percentage and whether the text is to be stored. Failure texts join a part for the major
 * code with a part for the sub code, and some sub codes add channel, lane or flag details from
 * other input fields. Pass texts depend on the major code and on two run conditions. A pass needs
 * both a passed outcome and a zero sub code, so either one can turn the result into a failure.
 */
#include "results/FinalResultText.h"

#include <gtest/gtest.h>

namespace fabtool::engine {
namespace {

// The outcome is set explicitly, so a case with sub code 0 is still a failed flow. Fields that are
// not set here keep their defaults, and the small wrappers in the table test add to them.
FinalResultInput Failure(std::uint8_t major, std::uint8_t sub, std::uint8_t api = 0, std::uint8_t lib = 0) {
    FinalResultInput in;
    in.Outcome = FlowOutcome::Failed;
    in.MajorCode = major;
    in.SubCode = sub;
    in.ApiCode = api;
    in.LibFailSubCode = lib;
    return in;
}

TEST(FinalResultText, FailureTextsByMajorAndSubCode) {
    struct Case {
        FinalResultInput in;
        const char* text;
    };
    // The index counts four CEs per channel: 11 is 2 * 4 + 3, hence channel 2, CE 3. The two
    // different values, 1 and 7, show that an entry is listed for being nonzero and that its value
    // is not printed.
    auto withChannels = [](FinalResultInput in) {
        in.StepResult[1] = 1;    // channel 0, CE 1
        in.StepResult[11] = 7;   // channel 2, CE 3
        return in;
    };
    // Changes the run-fail note of sub code 0x1D from ISP to RDT; the codes in the text stay the
    // same.
    auto withRdt = [](FinalResultInput in) {
        in.ProgramRdt = true;
        return in;
    };
    auto withTProg = [](FinalResultInput in, std::uint8_t flags) {
        in.TProgFlags = flags;
        return in;
    };
    // The two fields are read differently: the code 2 prints as X2, while the index 2 stands for
    // X4.
    auto withLanes = [](FinalResultInput in) {
        in.PcieLaneCode = 2;
        in.PCIeLaneIndex = 2;
        return in;
    };
    // The library codes are printed in hexadecimal, so detail 12 appears as 0C and 16 as 10. The
    // detail also decides what follows: for sub code 0x09, 12 lists the failing channels, 16 asks
    // for a check of the map, and 1 adds nothing even though channel results are present. Sub
    // codes 0x29, 0x2A, 0xE0 and 0xE1 have forms of their own, and an unknown major code still
    // leaves the sub text intact.
    const Case cases[] = {
        {Failure(0x30, 0x25, 0x07, 0x12), "Pretest Fail(30)/(25/07.12)Read Drive Info Fail"},
        {Failure(0x20, 0x01), "Download MPISP Fail(20)/(01) Malloc MEM Fail"},
        {Failure(0x62, 0x46), "QC Fail(62)/(46)MPInfo Block Singature Mismatch"},
        {Failure(0x64, 0xA0), "Copy Compare Fail(64)/(A0)Write Secotr Fail"},
        {Failure(0x30, 0x08, 0x03, 3), "Pretest Fail(30)/(08/03.03)DLL not Support the Nand Now"},
        {withChannels(Failure(0x30, 0x08, 0x03, 5)),
         "Pretest Fail(30)/(08/03.05)Flash Connect(DataBase Mismatch) Fail\r\nCh0_Ce1, Ch2_Ce3, "},
        {withChannels(Failure(0x30, 0x09, 0x04, 12)), "Pretest Fail(30)/(09/04.0C)Generate CH/CE Fail\r\nCh0_Ce1, Ch2_Ce3, "},
        {Failure(0x30, 0x09, 0x04, 16), "Pretest Fail(30)/(09/04.10)Generate CH/CE Fail\r\nPlease Check Flash ID CH/CE Map"},
        {withChannels(Failure(0x30, 0x09, 0x04, 1)), "Pretest Fail(30)/(09/04.01)Generate CH/CE Fail"},
        {Failure(0x30, 0x0A, 0x05, 0),
         "Pretest Fail(30)/(0A/05.00)Driving Setting to Parameter Fail\r\n"
         "Please Check Flash ID CH/CE, Maybe Someone is not good welding"},
        {withChannels(Failure(0x30, 0x0C, 0x06, 2)), "Pretest Fail(30)/(0C/06.02)Tran. Adj. Fail\r\nCh0_Ce1, Ch2_Ce3, "},
        {Failure(0x60, 0x1D, 0x20, 1), "Reset CPU Fail(60)/(1D/20.01)Reset CPU Fail\r\n<MPISP -> ISP run fail>"},
        {withRdt(Failure(0x60, 0x1D, 0x20, 1)), "Reset CPU Fail(60)/(1D/20.01)Reset CPU Fail\r\n<MPISP -> RDT run fail>"},
        {Failure(0x30, 0x1F, 0x21, 0),
         "Pretest Fail(30)/(1F/21.00)Tran RTC Fail\r\nController issue, need to remount controller or send back to anlyze"},
        {Failure(0x30, 0x29), "Pretest Fail(30)/(0x29)Device is Not 4CH Fail"},
        {Failure(0x30, 0x2A), "Pretest Fail(30)/(0x2A)Device CE Configuration Fail"},
        {Failure(0x66, 0x80), "Set PSID/MSID Fail(66)/(80)PSID Validate Fail"},
        {Failure(0x31, 0xE0), "CheckRDT Fail(31)ERROR : RDT SLC test loop over max value(0xE0)"},
        {Failure(0x31, 0xE1), "CheckRDT Fail(31)ERROR : RDT TLC test loop over max value(0xE1)"},
        {withLanes(Failure(0x65, 0xB0)), "Check PCIe Lane Fail(65)/(B0)Lane Mismatch(Current:X2, Q:X4)"},
        {withTProg(Failure(0x31, 0x41), 1), "CheckRDT Fail(31)/(41)RDT Check SLC tProg Fail"},
        {withTProg(Failure(0x31, 0x41), 2), "CheckRDT Fail(31)/(41)RDT Check TLC tProg Fail"},
        {withTProg(Failure(0x31, 0x41), 3), "CheckRDT Fail(31)/(41)RDT Check TLC & SLC tProg Fail"},
        {Failure(0x31, 0x43), "CheckRDT Fail(31)"},
        {Failure(0x30, 0x75, 0x07, 0x12), "Pretest Fail(30)(75/07.12)"},   // no row: no slash
        {Failure(0x99, 0x25, 0x01, 0x02), "Unkown Fail(99)/(25/01.02)Read Drive Info Fail"},
        {Failure(0xF0, 0x90), "TimeOut Fail(F0)/(90)Timer is Up"},
    };
    for (const auto& c : cases) {
        FinalResult result = BuildFinalResult(c.in);
        EXPECT_EQ(result.text, c.text);
        // A failure reports 0 percent and keeps its text for storing, whichever codes caused it.
        EXPECT_EQ(result.style, FinalResultStyle::Fail) << c.text;
        EXPECT_EQ(result.Percent(), 0);
        EXPECT_TRUE(result.storeText) << c.text;
    }
}

TEST(FinalResultText, FailedFlowWithZeroSubCodeNeverReadsAsPass) {
    // A flow that failed on a path which set no sub code used to show the pass text.
    FinalResult result = BuildFinalResult(Failure(0x40, 0x00, 0x00, 0x00));
    EXPECT_EQ(result.style, FinalResultStyle::Fail);
    // Sub code 0 has no text row, so the codes follow directly without a slash, as they do for
    // 0x75 above.
    EXPECT_EQ(result.text, "Download ISP Fail(40)(00/00.00)");
    EXPECT_TRUE(result.storeText);

    // A sub code left behind fails the port even when the flow reported a pass.
    FinalResultInput leftOver = Failure(0x62, 0x52);
    leftOver.Outcome = FlowOutcome::Passed;
    EXPECT_EQ(BuildFinalResult(leftOver).text, "QC Fail(62)/(52)SN Fail");
}

TEST(FinalResultText, PassTextsByFlowAndRunConditions) {
    struct Case {
        std::uint8_t major;
        bool formatAfterRun;
        bool deferred;
        FinalResultStyle style;
        const char* text;
        bool stored;
    };
    // For 0x60 either condition alone suppresses the pass, leaving no style and no text, because
    // the run is not finished at that point. The erase flow 0x71 has both conditions set and still
    // passes, so they do not apply to it. Of these rows, the full firmware pass is the one whose
    // text is stored.
    const Case cases[] = {
        {0x70, false, false, FinalResultStyle::Pass, "Clear Smart Pass!", false},
        {0x62, false, false, FinalResultStyle::Pass, "QC Pass!", false},
        {0x71, true, true, FinalResultStyle::Pass, "Erase System Block Pass!", false},
        {0x72, false, false, FinalResultStyle::Pass, "Check B1x Same Grade Pass!", false},
        {0x67, true, false, FinalResultStyle::Pass, "Format Done!", false},
        {0x60, true, false, FinalResultStyle::None, "", false},
        {0x60, false, true, FinalResultStyle::None, "", false},
        {0x60, false, false, FinalResultStyle::Pass,
         "Pass! Firmware : VX10A0B1 \r\nPretest Total FBlock Bad:12, Spare FBlock:345", true},
    };
    for (const auto& c : cases) {
        FinalResultInput in;
        in.Outcome = FlowOutcome::Passed;   // the QC-only and clear-SMART flows pass by their own result
        in.MajorCode = c.major;
        in.FormatAfterRun = c.formatAfterRun;
        in.IspBringUpDeferred = c.deferred;
        // The text must end the revision at VX10A0B1 and drop the rest.
        in.FwRevision = "VX10A0B1-extra";     // only 8 characters are shown
        in.PretestBad = 12;
        in.PretestSpare = 345;
        FinalResult result = BuildFinalResult(in);
        EXPECT_EQ(result.style, c.style) << int(c.major);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.storeText, c.stored) << c.text;
        // The percentage is left unchecked for the rows without a style.
        if (c.style == FinalResultStyle::Pass) {
            EXPECT_EQ(result.Percent(), 100);
        }
    }
}

// Calls the sub-code part directly, so the expected text has no major part. The index 40 matches
// no lane count and must give X0 instead of a value from outside the known range, while the
// current count still prints as X4.
TEST(FinalResultText, LaneIndexOutsideAnyLaneCountPrintsZero) {
    FinalResultInput in = Failure(0x65, 0xB0);
    in.PcieLaneCode = 4;
    in.PCIeLaneIndex = 40;
    EXPECT_EQ(SubFailText(in), "/(B0)Lane Mismatch(Current:X4, Q:X0)");
}

}  // namespace
}  // namespace fabtool::engine
