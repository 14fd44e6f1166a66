/*
 * Checks the tab-separated result log: its header, its rows, and the running number read back from
 * it. ResultLogColumnsOf turns the settings into optional columns, which the header and row
 * builders must both follow for the columns to line up. WriteResultLogRow puts the header into a
 * new log and then appends, while ScanResultLogNumber finds the last number so that counting can
 * go on after a restart. Fixed sample entries come from the shared test support, and most
 * comparisons cover whole lines, padding included.
 */
#include "results/ResultLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/MessageService.h"
#include "ResultsTestSupport.h"

namespace fabtool::engine {
namespace {

using testing::FailedEntry;
using testing::PassedEntry;
using testing::ReadAll;
using testing::WriteAll;

// The header with all optional columns off. Tests also use it as the start of log files, so it has
// to match the builder's output exactly.
constexpr const char* kBaseHeader =
    "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
    "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
    "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \n";

// The row for an unchanged PassedEntry with no optional columns. Its leading six-digit number is
// what ScanResultLogNumber reads back.
constexpr const char* kPassRow =
    "000018  \t000003  \t2026/01/02 08:05:09   \t2026/01/02 08:17:42   \tSN2026000001        "
    "\t    00042        \t    00007         \t  0350    \t     1720   \t     1980     "
    "\t  Pass      \t  Pass   \t  Pass      \t  ----       \t  ----   \t  Pass      \tPass\n";

TEST(ResultLog, HeaderColumnsFollowTheOptions) {
    EXPECT_EQ(ResultLogHeaderLine({}), kBaseHeader);

    settings::SYSTEM_INI options;
    options.EnablePPID = 1;
    options.ShowGUID = 1;
    options.ShowSupportPSID = 1;
    options.FormatEnable = 1;
    // The three identity settings add four columns, since MSID and PSID share one flag. They sit
    // right after the serial number, while the format column comes just before the result.
    EXPECT_EQ(ResultLogHeaderLine(ResultLogColumnsOf(options)),
              "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
              "\t            PPID                 \t            GUID                 "
              "\t      MSID                   \tPSID                  "
              "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
              "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tFormatCheck\t  \tResult  \n");
    // The light-switch editing mode hides the identity columns but not the format column.
    options.EditLightSwitch = 1;
    ResultLogColumns columns = ResultLogColumnsOf(options);
    EXPECT_FALSE(columns.ppid || columns.guid || columns.msidPsid);
    EXPECT_TRUE(columns.formatCheck);
}

TEST(ResultLog, RowsOfPassedAndFailedPorts) {
    EXPECT_EQ(ResultLogRowLine(PassedEntry(), {}), kPassRow);

    RunLogEntry failed = FailedEntry();
    // The SLC switch blanks one tProg column and the TLC switch two; dashes replace the figures,
    // but the columns stay so that later ones keep their place.
    failed.SlcTProgSorting = false;
    failed.TlcTProgSorting = false;
    EXPECT_EQ(ResultLogRowLine(failed, {}),
              "000018  \t000003  \t2026/01/02 08:05:09   \t2026/01/02 08:17:42   \tSN2026000001        "
              "\t    00042        \t    00007         \t  ----    \t     ----   \t     ----     "
              "\t  Pass      \t  Fail   \t  ----      \t  ----       \t  ----   \t  ----      \t4012(0501)\n");

    ResultLogColumns all{true, true, true, true};
    RunLogEntry withIds = PassedEntry();
    // The format step shows Fail while the last column still says Pass: the result column follows
    // the flow outcome, not the single steps.
    withIds.StepStatus[kStepFormat] = 2;
    EXPECT_EQ(ResultLogRowLine(withIds, all),
              "000018  \t000003  \t2026/01/02 08:05:09   \t2026/01/02 08:17:42   \tSN2026000001        "
              "\t PPID0123456789ABCDEF0123456789AB \tA0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
              "\t MSID000000000001 \t PSID0000000000000000000000000000 "
              "\t    00042        \t    00007         \t  0350    \t     1720   \t     1980     "
              "\t  Pass      \t  Pass   \t  Pass      \t  ----       \t  ----   \t  Pass      \t  Fail      \tPass\n");
}

TEST(ResultLog, FailedFlowWithZeroSubCodeIsNotLoggedAsPass) {
    RunLogEntry entry = PassedEntry();
    entry.Outcome = FlowOutcome::Failed;
    entry.MajorCode = 0x55;
    std::string row = ResultLogRowLine(entry, {});
    // Cuts out the last column with its tab and line feed. The result begins with the major code
    // in hex, so 0x55 with no sub code gives 5500(0000).
    EXPECT_EQ(row.substr(row.rfind('\t')), "\t5500(0000)\n");
}

TEST(ResultLog, SerialColumnIsPaddedToTwentyCharacters) {
    struct Case {
        std::string serial;
        std::string column;
    };
    const Case cases[] = {
        {"SN2026000001", "SN2026000001        "},
        {"", std::string(20, ' ')},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRST"},   // the field holds 20 characters
        {std::string("SHORT\0GARBAGE", 13), "SHORT               "},
    };
    for (const auto& c : cases) {
        RunLogEntry entry = PassedEntry();
        entry.LogName = c.serial;
        std::string row = ResultLogRowLine(entry, {});
        // The end time stands just before the serial column. The search text is 12 characters
        // long, so adding 12 lands on the first character of the serial.
        std::size_t at = row.find("08:17:42   \t") + 12;
        EXPECT_EQ(row.substr(at, row.find('\t', at) - at), c.column);
    }
}

TEST(ResultLog, NewLogGetsHeaderOnceThenRows) {
    TempDir dir;
    const auto path = dir / "20260102_000.txt";
    settings::SYSTEM_INI options;
    EXPECT_EQ(WriteResultLogRow(path, PassedEntry(), options), 1);
    RunLogEntry next = FailedEntry();
    next.RunNumber = 19;
    EXPECT_EQ(WriteResultLogRow(path, next, options), 1);
    const std::string text = ReadAll(path);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind(kBaseHeader, 0), 0u);
    // Starting at 1 skips the first header, so any hit would be a second one.
    EXPECT_EQ(text.find("  No.", 1), std::string::npos);
    EXPECT_NE(text.find(std::string("\n") + kPassRow), std::string::npos);
    EXPECT_NE(text.find("\n000019  \t"), std::string::npos);
    // A log that already has its header still counts as success.
    EXPECT_EQ(WriteResultLogHeader(path, options), 1);

    // A log that cannot be written loses the row and says so, nothing more.
    EXPECT_EQ(WriteResultLogRow(dir / "missing" / "x.txt", PassedEntry(), options), 0);
}

TEST(ResultLog, ReportModesWriteNoHeader) {
    TempDir dir;
    for (int mode = 0; mode < 2; ++mode) {
        settings::SYSTEM_INI options;
        (mode == 0 ? options.SaveBrisvelLog : options.SaveQENLog) = 1;
        const auto path = dir / ("report" + std::to_string(mode) + ".txt");
        EXPECT_EQ(WriteResultLogHeader(path, options), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(ResultLog, RunningNumberContinuesFromTheRowsBelowTheHeader) {
    TempDir dir;
    const auto path = dir / "log.txt";
    // The 99 is above the header and must be ignored; otherwise numbering would not go on from 17.
    std::string text = "000099 stray line above the header\n" + std::string(kBaseHeader);
    for (int n = 1; n <= 17; ++n) {
        RunLogEntry entry = n % 2 ? PassedEntry() : FailedEntry();
        entry.RunNumber = n;
        text += ResultLogRowLine(entry, {});
    }
    // A blank last line must not disturb the number found before it.
    text += "\n";
    WriteAll(path, text);

    int counter = 0;
    ScanResultLogNumber(path, counter);
    EXPECT_EQ(counter, 17);

    int untouched = 5;
    // With no log to read, the caller's counter keeps its value, so a count already in memory is
    // not lost.
    ScanResultLogNumber(dir / "none.txt", untouched);
    EXPECT_EQ(untouched, 5);
}

// A crash while a row was written leaves the log ending in a torn row. The next row starts a
// line of its own, so every whole row keeps its number at the line's start and the log goes on
// with the next number; the rows already there are never rewritten.
TEST(ResultLog, RowAfterATornLastRowStartsItsOwnLine) {
    struct Case {
        const char* name;
        std::string tail;   // what the crash left after row 2
        int numberAfter;    // ScanResultLogNumber on the log as left
    };
    RunLogEntry second = FailedEntry();
    second.RunNumber = 2;
    const std::string secondRow = ResultLogRowLine(second, {});
    const std::vector<Case> cases = {
        {"torn inside the number", "00000", 1},
        {"torn after the number", secondRow.substr(0, 20), 2},
        {"torn just before the line feed", secondRow.substr(0, secondRow.size() - 1), 2},
        {"whole", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "log.txt";
        RunLogEntry first = PassedEntry();
        first.RunNumber = 1;
        // The tail follows row 1 directly, so all cases except the last leave a log without a
        // final line feed, which the next write has to supply.
        const std::string before = std::string(kBaseHeader) + ResultLogRowLine(first, {}) + c.tail;
        WriteAll(path, before);
        int counter = 0;
        ScanResultLogNumber(path, counter);
        EXPECT_EQ(counter, c.numberAfter);

        RunLogEntry next = PassedEntry();
        next.RunNumber = counter + 1;
        ASSERT_EQ(WriteResultLogRow(path, next, settings::SYSTEM_INI{}), 1);
        const std::string after = ReadAll(path);
        EXPECT_EQ(after.rfind(before, 0), 0u) << "the rows already written stay as they were";
        const std::string nextRow = ResultLogRowLine(next, {});
        ASSERT_GE(after.size(), nextRow.size());
        EXPECT_EQ(after.substr(after.size() - nextRow.size()), nextRow);
        // This also holds for the whole log, where the line feed is the one that ended row 1.
        EXPECT_EQ(after[after.size() - nextRow.size() - 1], '\n') << "the new row starts its own line";
        int reread = 0;
        // Reading the log again proves that the torn line does not hide the new row from the scan
        // after the next restart.
        ScanResultLogNumber(path, reread);
        EXPECT_EQ(reread, next.RunNumber);
    }
}

TEST(ResultLog, UnreadableLogIsReported) {
    TempDir dir;
    // The path exists but cannot be read as a file, unlike the absent log above. The scan must
    // keep the counter at 3 and give one warning with the path.
    std::filesystem::create_directories(dir / "log.txt");   // a folder where the log should be
    platform::RecordingMessageSink sink;
    int counter = 3;
    ScanResultLogNumber(dir / "log.txt", counter);
    EXPECT_EQ(counter, 3);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Cannot open " + (dir / "log.txt").string());
    EXPECT_EQ(sink.Messages()[0].caption, "WARNING");
}

}  // namespace
}  // namespace fabtool::engine
