/*
 * Checks the customer report texts at two levels: the block built in memory from a run entry, and
 * the file that a block is appended to together with an RDT text or a trace. The file tests work
 * in a temporary folder and compare the complete contents, so a lost line end or a doubled block
 * fails them. The return values are checked beside the contents, because a report can be written
 * in part and still return 0.
 */
#include "results/CustomerReports.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "ResultsTestSupport.h"

namespace fabtool::engine {
namespace {

using testing::FailedEntry;
using testing::PassedEntry;
using testing::ReadAll;
using testing::WriteAll;

// The serial line ends in a space and CR LF while the other lines end in LF alone, and the
// comparison covers that difference. The append test uses the same text.
constexpr const char* kBrisvelPass =
    "SN: SN2026000001 \r\nResult: A\nError Code: A1\nErrorMessage: No error\nPowerPort: 3\nFwVer: VX10A0B1\n"
    "ModelName: VX4810QT 512GB\nCapacity(sec): 1000215216\nFlashID: 98DE98B37A14\nFabToolVer: V1.0.7.3\n";

TEST(CustomerReports, BrisvelBlocks) {
    EXPECT_EQ(BrisvelReportBlock(PassedEntry()), kBrisvelPass);

    RunLogEntry failed = FailedEntry();
    failed.Capacity = 0x1D1C0BEB0ull;   // above 0x7FFFFFFF: printed whole
    // Cut to 32 bits, the sector count would print as 3519069872 instead of 7814037168. The code
    // 4012(0501) carries the same four bytes as (40)/(12/05.01) in the message.
    EXPECT_EQ(BrisvelReportBlock(failed),
              "SN: SN2026000001 \r\nResult: NG\nError Code: 4012(0501)\n"
              "ErrorMessage: Download ISP Fail(40)/(12/05.01)Calculate Original Bad Count Fail\nPowerPort: 3\n"
              "FwVer: VX10A0B1\nModelName: VX4810QT 512GB\nCapacity(sec): 7814037168\nFlashID: 98DE98B37A14\n"
              "FabToolVer: V1.0.7.3\n");
}

TEST(CustomerReports, QenBlocks) {
    EXPECT_EQ(QenReportBlock(PassedEntry()),
              "SN: SN2026000001 \r\nEUI-64: 0x00A07501 23456789 \r\nResult: Pass\nError Code: 0\n"
              "ErrorMessage: No error\nPowerPort: 3\nFwVer: VX10A0B1\nModelName: VX4810QT 512GB\n"
              "Capacity(sec): 1000215216\nFlashID: 98DE98B37A14\nFabToolVer: V1.0.7.3\n\n");
    RunLogEntry failed = PassedEntry();
    failed.Outcome = FlowOutcome::Failed;   // a failed flow without a sub code is still a failure
    const std::string block = QenReportBlock(failed);
    EXPECT_NE(block.find("Result: Fail\nError Code: 6300(0000)\nErrorMessage: \n"), std::string::npos) << block;
}

TEST(CustomerReports, BrisvelReportAppendsTheRdtTextAndKeepsEarlierBlocks) {
    TempDir dir;
    const auto path = CustomerReportPath(dir.path(), "SN2026000001", platform::LocalTime{2026, 1, 2});
    EXPECT_EQ(path, dir / "SN2026000001-20260102.txt");

    // Without the port's RDT text the block is written and the result says what is missing.
    EXPECT_EQ(WriteBrisvelReport(path, PassedEntry(), dir.path()), 0);
    WriteAll(dir / "RDT File" / "Port3_RDT_Brisvel.txt", "RDT line 1\r\nRDT line 2\r\n");
    EXPECT_EQ(WriteBrisvelReport(path, PassedEntry(), dir.path()), 1);
    // The block appears twice because the first call wrote it too, although it returned 0 for the
    // missing RDT text.
    EXPECT_EQ(ReadAll(path), std::string(kBrisvelPass) + kBrisvelPass + "RDT line 1\r\nRDT line 2\r\n");

    // The parent folders do not exist, so the report cannot be opened and the result is 0 again.
    EXPECT_EQ(WriteBrisvelReport(dir / "no" / "such" / "folder.txt", PassedEntry(), dir.path()), 0);
}

TEST(CustomerReports, QenReportCopiesTheTraceWithoutIdentitiesOrEmptyLines) {
    TempDir dir;
    const auto trace = dir / "Trace" / "Port3.log";
    // The sample mixes CR LF and LF ends, two kinds of empty line, three identity lines and a last
    // line without an end. The lines that are kept must come out with their own line ends, and no
    // end may be added to the last one.
    WriteAll(trace,
             "Step1: Download MPISP\r\n*** Device SN: SN2026000001\r\n\n\r\n*** Device PPID: P1\n"
             "       <3> VtlPtestScanOrgBadBlock()\n*** Device PSID: SECRET\nlast line without end");
    const auto path = dir / "SN2026000001-20260102.txt";
    EXPECT_EQ(WriteQenReport(path, PassedEntry(), trace), 1);
    EXPECT_EQ(ReadAll(path), QenReportBlock(PassedEntry()) +
                                 "Step1: Download MPISP\r\n       <3> VtlPtestScanOrgBadBlock()\nlast line without end");
    // A missing trace leaves the block alone.
    EXPECT_EQ(WriteQenReport(dir / "other.txt", PassedEntry(), dir / "none.log"), 1);
    EXPECT_EQ(ReadAll(dir / "other.txt"), QenReportBlock(PassedEntry()));
}

TEST(CustomerReports, ReportNameFromAnOutsideSerialStaysInItsFolder) {
    TempDir dir;
    // The six characters of "../../" each become an underscore, so the serial cannot add a folder
    // level to the path.
    const auto path = CustomerReportPath(dir / "Log File", "../../x", platform::LocalTime{2026, 12, 31});
    EXPECT_EQ(path, dir / "Log File" / "______x-20261231.txt");
}

}  // namespace
}  // namespace fabtool::engine
