/*
 * Checks the text log that SavePemuStationLog writes for one port, along with the small pass/fail
 * marker files. PassedPort builds a good port as the baseline and each test changes only what it
 * is about. The log joins fixed station lines with the port's RDT report, if there is one, and
 * takes its name and time line from the clock. That clock is a fake one held by the fixture, so
 * names and contents can be compared exactly.
 */
#include "results/PemuStationLog.h"

#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"
#include "platform/MessageService.h"
#include "results/PassFailMarker.h"
#include "ResultsTestSupport.h"

namespace fabtool::engine {
namespace {

using testing::ReadAll;
using testing::WriteAll;

class PemuStationLogTest : public ::testing::Test {
protected:
    PemuStationLogInput PassedPort() {
        PemuStationLogInput in;
        in.PortIndex = 4;
        in.DeviceSerial = "OLD00000000000000001";
        in.LogName = "SN2026000001";
        in.Outcome = FlowOutcome::Passed;
        in.FinalResultText = "Pass! Firmware : VX10A0B1 \r\nPretest Total FBlock Bad:3, Spare FBlock:40";
        in.DriveInfoId = "RDT10B07";
        in.PretestOptionIndex = 3;
        // Resets the shared record on every call, so a test has to change rdt_ after calling
        // PassedPort, not before.
        rdt_.assign(64, 0);
        rdt_[0] = 'R';
        rdt_[1] = 'D';
        rdt_[2] = 'T';
        rdt_[3] = '@';
        in.RdtResultCopy = rdt_;
        return in;
    }
    PemuStationLogPlace Place() { return {dir_.path(), (dir_ / "MES_Log").string(), "FT-07"}; }

    TempDir dir_;
    std::vector<std::uint8_t> rdt_;
    // Has to be declared before scoped_, which is constructed from it; members are destroyed in
    // reverse order, so the clock also outlives its use there.
    platform::FakeClock clock_{platform::LocalTime{2026, 1, 2, 3, 4, 5, 0, 5}};
    platform::ScopedClock scoped_{clock_};
};

TEST_F(PemuStationLogTest, PassedPortWithRdtReport) {
    // The file name carries the port index, 4 here. The report lines are appended to the log, with
    // the firmware version line from DriveInfoId inserted after the temperature line.
    WriteAll(dir_ / "RDT File" / "Port4_RDT_Pemu.txt",
             "Slot = 5\r\nHighest Recoreded Temperature = 61C\r\nTotal Bad = 12\r\n");
    auto path = SavePemuStationLog(PassedPort(), Place());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dir_ / "MES_Log" / "20260102_030405_SN2026000001.txt");
    EXPECT_EQ(ReadAll(*path),
              "[LogData]\r\nBusType=NVMe\r\nOldSN=OLD00000000000000001\r\nNewSN=SN2026000001\r\n"
              "Time=2026-01-02 03:04:05\r\nResult=Pass\r\nErrorDesc=\r\nRDT result=Pass\r\nStation=FT-07\r\n"
              "Slot = 5\r\nHighest Recoreded Temperature = 61C\r\nRDT Firmware Version = RDT10B07\r\n"
              "Total Bad = 12\r\n");
}

TEST_F(PemuStationLogTest, FailedPortLeavesNewSerialEmptyAndGetsFailMarker) {
    // No report file exists in this test, so the log ends with the station line. ErrorDesc takes
    // the final result text, which stays out of the log for a passed port.
    PemuStationLogInput in = PassedPort();
    in.LogName = "AA000000000000000001";
    in.Outcome = FlowOutcome::Failed;
    in.SubCode = 0x25;
    in.FinalResultText = "Pretest Fail(30)/(25/07.12)Read Drive Info Fail";
    in.PretestOptionIndex = 0;   // without the RDT-keeping pretest the RDT result stays empty
    auto path = SavePemuStationLog(in, Place());
    ASSERT_TRUE(path);
    EXPECT_EQ(ReadAll(*path),
              "[LogData]\r\nBusType=NVMe\r\nOldSN=OLD00000000000000001\r\nNewSN=\r\n"
              "Time=2026-01-02 03:04:05\r\nResult=NG\r\n"
              "ErrorDesc=Pretest Fail(30)/(25/07.12)Read Drive Info Fail\r\nRDT result=\r\nStation=FT-07\r\n");

    // The marker holds a single zero byte; the outcome is told by the file name alone.
    EXPECT_EQ(WritePassFailMarker(dir_.path(), in.LogName, false), 1);
    EXPECT_EQ(ReadAll(dir_ / "AA000000000000000001_FAIL.ini"), std::string(1, '\0'));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "AA000000000000000001_PASS.ini"));
    EXPECT_EQ(WritePassFailMarker(dir_.path(), in.LogName, true), 1);
    EXPECT_EQ(ReadAll(dir_ / "AA000000000000000001_PASS.ini"), std::string(1, '\0'));
}

TEST_F(PemuStationLogTest, ResultLinesFollowTheFlowOutcomeAndTheRdtRecord) {
    struct Case {
        FlowOutcome outcome;
        std::uint8_t rdtErrorLow;
        const char* resultLine;
        const char* rdtLine;
    };
    const Case cases[] = {
        {FlowOutcome::Passed, 0, "Result=Pass\r\n", "RDT result=Pass\r\n"},
        {FlowOutcome::Passed, 1, "Result=Pass\r\n", "RDT result=Fail\r\n"},
        // A failed flow with no sub code is NG, never Pass.
        {FlowOutcome::Failed, 0, "Result=NG\r\n", "RDT result=Pass\r\n"},
    };
    for (const auto& c : cases) {
        PemuStationLogInput in = PassedPort();
        in.Outcome = c.outcome;
        // The input was filled before this write, yet the expected Fail in the second case depends
        // on it: RdtResultCopy refers to the bytes of rdt_ instead of keeping its own.
        rdt_[11] = c.rdtErrorLow;
        // Log names are exact to the second and the serial stays the same, so each case needs its
        // own second: 030406, 030407, 030408.
        clock_.Advance(std::chrono::seconds(1));
        auto path = SavePemuStationLog(in, Place());
        ASSERT_TRUE(path);
        const std::string text = ReadAll(*path);
        EXPECT_NE(text.find(c.resultLine), std::string::npos) << text;
        EXPECT_NE(text.find(c.rdtLine), std::string::npos) << text;
        EXPECT_EQ(text.find("NewSN=SN2026000001") != std::string::npos, c.outcome == FlowOutcome::Passed);
    }
    // A record too short to hold its error word is no RDT record.
    PemuStationLogInput shortRecord = PassedPort();
    // Eleven bytes end at index 10, just before the error byte at 11. The view is assigned again
    // because the old one still spans 64 bytes.
    rdt_.resize(11);
    shortRecord.RdtResultCopy = rdt_;
    clock_.Advance(std::chrono::seconds(1));
    auto path = SavePemuStationLog(shortRecord, Place());
    ASSERT_TRUE(path);
    EXPECT_NE(ReadAll(*path).find("RDT result=\r\n"), std::string::npos);
}

TEST_F(PemuStationLogTest, SerialCannotLeaveTheLogFolder) {
    PemuStationLogInput in = PassedPort();
    in.LogName = "../../evil";
    PemuStationLogPlace place = Place();
    place.logFolder += "/";   // a trailing separator is not doubled
    auto path = SavePemuStationLog(in, place);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), dir_ / "MES_Log");
    // Each dot and slash becomes an underscore: six from the serial plus the one that separates it
    // from the time give seven in a row.
    EXPECT_EQ(path->filename(), "20260102_030405_______evil.txt");
    // The serial itself is logged as it is.
    EXPECT_NE(ReadAll(*path).find("NewSN=../../evil\r\n"), std::string::npos);

    EXPECT_EQ(PassFailMarkerPath(dir_.path(), "..\\x:y", true), dir_ / "___x_y_PASS.ini");
}

TEST_F(PemuStationLogTest, UncreatableLogIsReportedAndNothingIsWritten) {
    WriteAll(dir_ / "MES_Log", "a file where the folder should be");
    // Has to exist before the call, so that the error message is recorded here.
    platform::RecordingMessageSink sink;
    auto path = SavePemuStationLog(PassedPort(), Place());
    EXPECT_FALSE(path);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Pemu log file save fail !!");
    EXPECT_EQ(sink.Messages()[0].caption, "Error");
}

TEST_F(PemuStationLogTest, LongReportLinesAreCopiedInReadsOf511Characters) {
    // The version line follows the read that holds the temperature text, as it always has.
    const std::string longLine = std::string(600, 'x') + " Highest Recoreded Temperature = 70C\r\n";
    WriteAll(dir_ / "RDT File" / "Port4_RDT_Pemu.txt", longLine);
    auto path = SavePemuStationLog(PassedPort(), Place());
    ASSERT_TRUE(path);
    const std::string text = ReadAll(*path);
    EXPECT_NE(text.find(longLine + "RDT Firmware Version = RDT10B07\r\n"), std::string::npos);
}

}  // namespace
}  // namespace fabtool::engine
