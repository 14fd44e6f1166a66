/*
 * Checks the texts made from a port's run record: the final result, the run-log row and the
 * station log. PassedRecord sets the shared values and FailedRecord overrides some of them, so
 * changing a value in PassedRecord can alter the expected strings of several tests. Each test then
 * adjusts its own copy for the case at hand. The station log also reads a file and the clock, so
 * its test sets up both before saving.
 */
#include "PortResultInputs.h"

#include <gtest/gtest.h>

#include <memory>

#include "ResultsTestSupport.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "results/ResultLog.h"

namespace fabtool::engine {
namespace {

// The record a passed port leaves: the same values as the result-writer tests' passed entry.
std::unique_ptr<PortRunRecord> PassedRecord() {
    auto r = std::make_unique<PortRunRecord>();
    r->runNumber = 18;
    r->portIndex = 3;
    r->startTime = platform::LocalTime{2026, 1, 2, 8, 5, 9, 0, 5};
    r->endTime = platform::LocalTime{2026, 1, 2, 8, 17, 42, 0, 5};
    CopyText(r->logName, "SN2026000001");
    CopyText(r->ppidText, "PPID0123456789ABCDEF0123456789AB");
    // Sixteen different bytes, A0 to AF, so a swapped or dropped byte would show in the identity
    // column.
    for (std::size_t i = 0; i < 16; ++i) r->guidBytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    CopyText(r->msidText, "MSID000000000001");
    // One character longer than the log column: the closing 1 must not appear in the row.
    CopyText(r->psidText, "PSID00000000000000000000000000001");
    r->initialBadBlockCount = 42;
    r->totalFBlockBad = 7;
    r->spareFBlock = 345;
    r->slcTProgMax = 350;
    r->tlcTProgMax = 1720;
    r->tlcTProgMaxHigh = 1980;
    r->slcTProgSorting = 1;
    r->tlcTProgSorting = 1;
    // The steps stay at started, and the log row still shows them as Pass.
    r->pretestStatus = r->ispStatus = r->ispModeStatus = r->qcStatus = kStepStarted;
    r->resultWord = kResultPassed;
    r->flowOutcome = FlowOutcome::Passed;
    r->majorCode = 0x60;
    CopyText(r->fwRevisionText, "VX10A0B1");
    return r;
}

// Then the same port failing its flash connection check in the ISP download.
std::unique_ptr<PortRunRecord> FailedRecord() {
    auto r = PassedRecord();
    r->ispStatus = kStepFailed;
    // Steps that did not run appear as dashes in the row, not as Pass or Fail.
    r->ispModeStatus = r->qcStatus = kStepNotRun;
    r->resultWord = kResultFailed;
    r->flowOutcome = FlowOutcome::Failed;
    // The four codes print as hex digits in the row's last column: 40 and 12, then 05 and 01 in
    // brackets, giving 4012(0501).
    r->majorCode = 0x40;
    r->subCode = 0x12;
    r->apiCode = 0x05;
    r->librarySubCode = 0x01;
    // The maxima copied from the passed record stay at 350, 1720 and 1980, yet the expected row
    // shows dashes in those three columns.
    r->slcTProgSorting = r->tlcTProgSorting = 0;
    return r;
}

TEST(PortResultInputs, FinalTextOfPassedAndFailedRecords) {
    auto passed = PassedRecord();
    EXPECT_EQ(BuildFinalResult(FinalResultInputOf(*passed)).text,
              "Pass! Firmware : VX10A0B1 \r\nPretest Total FBlock Bad:7, Spare FBlock:345");
    EXPECT_EQ(BuildFinalResult(FinalResultInputOf(*passed, {0, true, false})).style, FinalResultStyle::None)
        << "a port formatted after the run shows the format's own result";

    auto failed = FailedRecord();
    failed->majorCode = 0x30;
    failed->subCode = 0x08;
    failed->apiCode = 0x03;
    failed->librarySubCode = 5;
    // The index holds channel and CE with four CEs to a channel: 1 is Ch0_Ce1, and 11 is 2 * 4 +
    // 3, so Ch2_Ce3. The values 1 and 7 differ but do not appear in the text; being nonzero is
    // what lists the entry.
    failed->chCeResult[1] = 1;
    failed->chCeResult[11] = 7;
    failed->chCeResult[16] = 9;   // past the 16 channel x CE bytes: not a channel
    EXPECT_EQ(BuildFinalResult(FinalResultInputOf(*failed)).text,
              "Pretest Fail(30)/(08/03.05)Flash Connect(DataBase Mismatch) Fail\r\nCh0_Ce1, Ch2_Ce3, ");

    // A flow that failed on a path that set no sub code, over a result word left at pass.
    auto silent = PassedRecord();
    // The result word still says passed, so this proves that the flow outcome alone is enough to
    // give the fail style.
    silent->flowOutcome = FlowOutcome::Failed;
    EXPECT_EQ(BuildFinalResult(FinalResultInputOf(*silent)).style, FinalResultStyle::Fail);
}

TEST(PortResultInputs, RunLogRowsOfPassedAndFailedRecords) {
    EXPECT_EQ(ResultLogRowLine(RunLogEntryOf(*PassedRecord()), {}),
              "000018  \t000003  \t2026/01/02 08:05:09   \t2026/01/02 08:17:42   \tSN2026000001        "
              "\t    00042        \t    00007         \t  0350    \t     1720   \t     1980     "
              "\t  Pass      \t  Pass   \t  Pass      \t  ----       \t  ----   \t  Pass      \tPass\n");
    EXPECT_EQ(ResultLogRowLine(RunLogEntryOf(*FailedRecord()), {}),
              "000018  \t000003  \t2026/01/02 08:05:09   \t2026/01/02 08:17:42   \tSN2026000001        "
              "\t    00042        \t    00007         \t  ----    \t     ----   \t     ----     "
              "\t  Pass      \t  Fail   \t  ----      \t  ----       \t  ----   \t  ----      \t4012(0501)\n");

    ResultLogColumns identities{true, true, true, false};
    // Searches for the identity columns only, so the rest of the row is left to the checks above.
    EXPECT_NE(ResultLogRowLine(RunLogEntryOf(*PassedRecord()), identities)
                  .find("\t PPID0123456789ABCDEF0123456789AB \tA0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
                        "\t MSID000000000001 \t PSID0000000000000000000000000000 "),
              std::string::npos)
        << "the PSID column is cut to its 32 characters";
}

TEST(PortResultInputs, StationLogOfAPassedRecord) {
    TempDir dir;
    platform::FakeClock clock{platform::LocalTime{2026, 1, 2, 3, 4, 5, 0, 5}};
    // Must be in place before the log is saved: the expected Time is this clock's 03:04:05, not
    // the record's end time of 08:17:42.
    platform::ScopedClock scoped{clock};
    // The 4 in the file name matches the port index set below, while the log's Slot = 5 is copied
    // from the file's text.
    testing::WriteAll(dir / "RDT File" / "Port4_RDT_Pemu.txt",
                      "Slot = 5\r\nHighest Recoreded Temperature = 61C\r\nTotal Bad = 12\r\n");
    auto r = PassedRecord();
    r->portIndex = 4;
    CopyText(r->deviceSerial, "OLD00000000000000001");
    // Its bad-block count of 3 differs from the file's 12, so the expected Total Bad = 12 shows
    // that the file supplies that line.
    CopyText(r->finalText, "Pass! Firmware : VX10A0B1 \r\nPretest Total FBlock Bad:3, Spare FBlock:40");
    CopyText(r->driveInfoId, "RDT10B07");
    r->rdtResult[0] = 'R';
    r->rdtResult[1] = 'D';
    r->rdtResult[2] = 'T';
    r->rdtResult[3] = '@';
    auto path = SavePemuStationLog(PemuStationLogInputOf(*r, 3), {dir.path(), (dir / "MES_Log").string(), "FT-07"});
    ASSERT_TRUE(path) << path.error();
    // The firmware version from the record lands between the file's temperature and total lines,
    // so the file's text is not copied as one block.
    EXPECT_EQ(testing::ReadAll(*path),
              "[LogData]\r\nBusType=NVMe\r\nOldSN=OLD00000000000000001\r\nNewSN=SN2026000001\r\n"
              "Time=2026-01-02 03:04:05\r\nResult=Pass\r\nErrorDesc=\r\nRDT result=Pass\r\nStation=FT-07\r\n"
              "Slot = 5\r\nHighest Recoreded Temperature = 61C\r\nRDT Firmware Version = RDT10B07\r\n"
              "Total Bad = 12\r\n");
}

}  // namespace
}  // namespace fabtool::engine
