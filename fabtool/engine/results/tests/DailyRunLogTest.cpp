/*
 * Drives the daily log through a fake clock and a temporary folder, so that the date in the file
 * name and the running number can be predicted. A test opens the log, appends entries and then
 * reads both the number put into the entry and the file on disk. Open comes before the first
 * append, and rows seeded into a day's file are counted when that day's log is opened. The report
 * modes take the same append call but send the output to a file per device.
 */
#include "results/DailyRunLog.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "results/CustomerReports.h"
#include "results/ResultLog.h"
#include "ResultsTestSupport.h"

namespace fabtool::engine {
namespace {

using testing::FailedEntry;
using testing::PassedEntry;
using testing::ReadAll;
using testing::WriteAll;

// The clock is declared before the scope that installs it. Members are destroyed in reverse order,
// so the scope ends while the clock it refers to still exists.
class DailyRunLogTest : public ::testing::Test {
protected:
    // Writes a header and rows numbered 1 to rows, using the same line builders as the log, so the
    // reader under test meets the real format. An existing number is what the next run continues
    // from.
    void SeedLog(const std::string& name, int rows) {
        std::string text = ResultLogHeaderLine({});
        for (int n = 1; n <= rows; ++n) {
            RunLogEntry entry = PassedEntry();
            entry.RunNumber = n;
            text += ResultLogRowLine(entry, {});
        }
        WriteAll(dir_ / "Log File" / name, text);
    }

    TempDir dir_;
    platform::FakeClock clock_{platform::LocalTime{2026, 1, 2, 18, 0, 0, 0, 5}};
    platform::ScopedClock scoped_{clock_};
    settings::SYSTEM_INI options_;
};

TEST_F(DailyRunLogTest, FirstRunOfTheDayContinuesTheRunningNumber) {
    SeedLog("20260102_000.txt", 17);
    DailyRunLog log(dir_.path());
    log.Open();
    EXPECT_EQ(log.LogPath(), dir_ / "Log File" / "20260102_000.txt");
    EXPECT_EQ(log.RunNumber(), 17);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Log File_QEN"));

    RunLogEntry first = PassedEntry();
    RunLogEntry second = FailedEntry();
    EXPECT_EQ(log.AppendRunLog(first, options_), 1);
    EXPECT_EQ(log.AppendRunLog(second, options_), 1);
    // The entry is passed by reference and gets its number during the append: 17 seeded rows give
    // 18, then 19.
    EXPECT_EQ(first.RunNumber, 18);
    EXPECT_EQ(second.RunNumber, 19);
    EXPECT_EQ(log.WrittenFiles(), std::vector<std::filesystem::path>{log.LogPath()});

    const std::string text = ReadAll(log.LogPath());
    // The leading line break ties the number to the start of a row, so the digits cannot match
    // inside another column.
    EXPECT_NE(text.find("\n000018  \t000003  "), std::string::npos);
    EXPECT_NE(text.find("\n000019  \t000003  "), std::string::npos);
    EXPECT_NE(text.find("\t4012(0501)\n"), std::string::npos);

    // A restart of the program on the same day reads the numbers back.
    DailyRunLog again(dir_.path());
    again.Open();
    EXPECT_EQ(again.RunNumber(), 19);
}

TEST_F(DailyRunLogTest, ChangeOfDayOpensTheNewDaysLog) {
    DailyRunLog log(dir_.path());
    log.Open();
    RunLogEntry entry = PassedEntry();
    log.AppendRunLog(entry, options_);
    EXPECT_EQ(entry.RunNumber, 1);

    // Seeded after Open, while the clock still shows January 2, so the four rows can be noticed
    // only when the append finds that the day has changed.
    SeedLog("20260103_000.txt", 4);   // another station's rows already in the next day's log
    clock_.Advance(std::chrono::hours(24));
    log.AppendRunLog(entry, options_);
    EXPECT_EQ(log.LogPath(), dir_ / "Log File" / "20260103_000.txt");
    EXPECT_EQ(entry.RunNumber, 5);
    EXPECT_NE(ReadAll(log.LogPath()).find("\n000005  \t"), std::string::npos);
    // Run 5 belongs to the new day; finding it in the old file would mean that the row was written
    // before the switch.
    EXPECT_EQ(ReadAll(dir_ / "Log File" / "20260102_000.txt").find("000005"), std::string::npos);
}

TEST_F(DailyRunLogTest, SameDayNumberOfTheNextMonthOpensThatDaysLog) {
    DailyRunLog log(dir_.path());
    log.Open();
    RunLogEntry entry = PassedEntry();
    log.AppendRunLog(entry, options_);
    // From January 2, 31 days lead to February 2. The day of the month is 2 both times, so
    // comparing that alone would miss the change and number this run 2 in the January file.
    clock_.Advance(std::chrono::hours(24 * 31));   // 2026-02-02
    log.AppendRunLog(entry, options_);
    EXPECT_EQ(log.LogPath(), dir_ / "Log File" / "20260202_000.txt");
    EXPECT_EQ(entry.RunNumber, 1);
    EXPECT_EQ(ReadAll(dir_ / "Log File" / "20260102_000.txt").find("000002"), std::string::npos);
}

TEST_F(DailyRunLogTest, ReportModesWriteTheDevicesReportInstead) {
    DailyRunLog log(dir_.path());
    log.Open();
    WriteAll(dir_ / "RDT File" / "Port3_RDT_Brisvel.txt", "RDT\r\n");

    settings::SYSTEM_INI brisvel;
    brisvel.SaveBrisvelLog = 1;
    brisvel.SaveQENLog = 1;   // Brisvel wins
    RunLogEntry entry = PassedEntry();
    // Open by itself adds nothing to the list of written files; a path enters it with an append.
    EXPECT_TRUE(log.WrittenFiles().empty());
    EXPECT_EQ(log.AppendRunLog(entry, brisvel), 1);
    EXPECT_EQ(ReadAll(dir_ / "Log File" / "SN2026000001-20260102.txt"), BrisvelReportBlock(entry) + "RDT\r\n");
    EXPECT_EQ(log.WrittenFiles(), std::vector<std::filesystem::path>{dir_ / "Log File" / "SN2026000001-20260102.txt"});

    settings::SYSTEM_INI qen;
    qen.SaveQENLog = 1;
    WriteAll(dir_ / "trace.log", "*** Device SN: SN2026000001\nStep1: Download MPISP\n");
    EXPECT_EQ(log.AppendRunLog(entry, qen, dir_ / "trace.log"), 1);
    // The running number goes on counting in the report modes: the Brisvel report took 1 and this
    // one takes 2, although neither added a row to the daily log.
    EXPECT_EQ(entry.RunNumber, 2);
    EXPECT_EQ(ReadAll(dir_ / "Log File_QEN" / "SN2026000001-20260102.txt"),
              QenReportBlock(entry) + "Step1: Download MPISP\n");
    EXPECT_EQ(log.WrittenFiles().back(), dir_ / "Log File_QEN" / "SN2026000001-20260102.txt");
    EXPECT_EQ(log.WrittenFiles().size(), 2u);
    // With both appends sent to reports, the daily log was not even created with a header.
    EXPECT_FALSE(std::filesystem::exists(log.LogPath()));
}

// Either option is enough by itself, so the first is cleared before the second is set.
TEST(DailyRunLogOptions, RunLogsNeedSaveLogFileOrBrisvel) {
    settings::SYSTEM_INI options;
    EXPECT_FALSE(RunLogEnabled(options));
    options.SaveLogFile = 1;
    EXPECT_TRUE(RunLogEnabled(options));
    options.SaveLogFile = 0;
    options.SaveBrisvelLog = 1;
    EXPECT_TRUE(RunLogEnabled(options));
}

}  // namespace
}  // namespace fabtool::engine
