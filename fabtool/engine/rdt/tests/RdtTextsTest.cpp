/*
 * Checks the texts and page contents that the RDT formatters make from a decoded record. Each test
 * lays out record bytes with RdtRecordBuilder or GoldenRecord, runs them through DecodeRdtRecord
 * and passes the result to the worker report, the page functions or the eight-port memo. Long
 * outputs must equal a golden file byte for byte, while shorter ones are checked by line index,
 * column or cell. The page tests also depend on call order, since one RdtPageView can be filled,
 * cleared and filled again.
 */
#include "RdtTexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "RdtRecordFixture.h"
#include "RdtResult.h"
#include "TestPaths.h"

namespace fabtool {
namespace {

using testing::EntrySpec;
using testing::GoldenRecord;
using testing::RdtRecordBuilder;

// Binary mode keeps the CR LF pairs on platforms that would otherwise translate them. A file that
// cannot be opened gives an empty text, so the comparison in the test fails and not this helper.
std::string Golden(const char* name) {
    std::ifstream in(std::string(fabtest::SourceFile(RDT_GOLDEN_DIR)) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The CR LF is dropped from the returned lines: "a\r\nb\r\n" gives "a" and "b" with start at 6,
// the text's size. A tail without CR LF is not returned but fails the check below.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

TEST(RdtWorkerReport, CountZeroGolden) {
    const auto record = DecodeRdtRecord(GoldenRecord(0, 0, 0).bytes());
    EXPECT_EQ(RdtWorkerReportText(record, "B47R-TEST", false), Golden("worker_report_count0.txt"));
}

TEST(RdtWorkerReport, PemuVariantGoldenLeavesOutTheFlashPart) {
    const auto record = DecodeRdtRecord(GoldenRecord(25, 25, 0x0082).bytes());
    EXPECT_EQ(RdtWorkerReportText(record, "B47R-TEST", true), Golden("worker_report_25_pemu.txt"));
    // Both ways of leaving the part out must give the same file: the flag suppresses a part that
    // was passed, and without a part there is nothing to print even with the flag off.
    EXPECT_EQ(RdtWorkerReportText(record, std::nullopt, false), Golden("worker_report_25_pemu.txt"));
}

// The plain and Brisvel reports are the Pemu layout with the flash part's line under the verdict.
TEST(RdtWorkerReport, PlainAndBrisvelGoldenCarryTheFlashPartUnderTheVerdict) {
    const auto record = DecodeRdtRecord(GoldenRecord(25, 25, 0x0082).bytes());
    std::string golden = Golden("worker_report_25_pemu.txt");
    const std::string verdict = "RDT Result ==> RDT Fail\r\n\r\n";
    // A search from the end limited to position 0 is a starts-with test. It has to hold before the
    // insert, whose offset is the verdict's length and would be out of range in an empty golden
    // text.
    ASSERT_EQ(golden.rfind(verdict, 0), 0u);
    golden.insert(verdict.size(), "B47R-TEST\r\n");
    EXPECT_EQ(RdtWorkerReportText(record, "B47R-TEST", false), golden);
}

TEST(RdtWorkerReport, FiveThousandFailuresGiveTheTable4096EntryLinesWithHeadersEvery20) {
    // The count of 5000 is larger than the table, so the report has to take the total from the
    // count and the lines from the 4096 entries.
    auto builder = GoldenRecord(5000, 0, 0);
    for (int i = 0; i < kRdtMaxBadEntries; ++i) {
        EntrySpec e;
        // Types rotate 0, 1, 2, which makes each third entry an erase failure, beginning with the
        // first.
        e.type = i % 3;
        e.block = i;
        builder.Entry(i, e);
    }
    const auto lines = SplitCrLf(RdtWorkerReportText(DecodeRdtRecord(builder.bytes()), std::nullopt, false));
    EXPECT_EQ(lines[4], "Total Fail Counts = 5000");
    const auto info = std::find(lines.begin(), lines.end(), "<<<   Bad Block Information   >>>");
    // The index below is computed from this iterator, so the test must stop here when the heading
    // is missing.
    ASSERT_NE(info, lines.end());
    std::size_t at = static_cast<std::size_t>(info - lines.begin()) + 1;
    for (int i = 0; i < kRdtMaxBadEntries; ++i) {
        // Entries 1, 21, 41 and so on are preceded by two lines, a header and a rule, which at
        // steps over before the entry itself is read.
        if (i % 20 == 0) {
            ASSERT_EQ(lines[at++].rfind("Fail type          Seq", 0), 0u) << "header before entry " << i + 1;
            ASSERT_EQ(lines[at++], std::string(112, '-'));
        }
        char seq[16];
        std::snprintf(seq, sizeof seq, "%4d", i + 1);
        ASSERT_EQ(lines[at++].substr(19, 4), seq);
    }
    // Erase failures sit at indexes 0, 3, ... 4095, which is 4095 / 3 + 1 = 1366 of them. The
    // number after the type is thus a running count per type, unlike the sequence number in
    // columns 19 to 22.
    EXPECT_EQ(lines[at - 1].substr(0, 19), "Erase Fail 1366    ");  // entry 4096 is the 1366th erase failure
    EXPECT_EQ(lines[at++], std::string(103, '-'));
    EXPECT_EQ(lines[at++], "");
    // Nothing may follow the closing rule and the empty line, so the 904 failures beyond the table
    // leave no trace in the list.
    EXPECT_EQ(at, lines.size());
}

TEST(RdtPage, ReportOfAShownRecordGolden) {
    RdtPageView page;
    ClearRdtPage(page);
    const auto record = DecodeRdtRecord(GoldenRecord(25, 25, 0).bytes());
    ShowRdtRecordOnPage(page, record, RdtDetailOptions{}, true);
    page.firmwareVersion = "VX10R123";
    // The verdict follows the error word, the third argument: with 0 there the page is green
    // although 25 failures are counted.
    EXPECT_EQ(page.resultColour, RdtTextColour::Green);
    EXPECT_EQ(page.entryCountText, "25");
    EXPECT_EQ(RdtPageReportText(page), Golden("page_report_25.txt"));
}

TEST(RdtPage, ReportAfterAFailedReadGolden) {
    RdtPageView page;
    // The page is filled with a passing record first, so that anything ClearRdtPage left behind
    // would differ from the golden text.
    ShowRdtRecordOnPage(page, DecodeRdtRecord(GoldenRecord(25, 25, 0).bytes()), RdtDetailOptions{}, true);
    ClearRdtPage(page);
    ShowRdtError(page, "Cannot Find RDT Block");
    EXPECT_EQ(page.resultColour, RdtTextColour::Red);
    EXPECT_EQ(RdtPageReportText(page), Golden("page_report_failed_read.txt"));
}

TEST(RdtPage, VerdictsOfUnreadableRecords) {
    RdtRecordBuilder missing;
    // Zeroing the first byte breaks the signature, which is judged before anything else in the
    // record.
    missing.Byte(0, 0);
    RdtPageView page;
    ShowRdtRecordOnPage(page, DecodeRdtRecord(missing.bytes()), {}, true);
    EXPECT_EQ(page.result, "RDT Result no exist(No RDT Signature)");
    EXPECT_EQ(page.resultColour, RdtTextColour::Red);
    EXPECT_TRUE(page.settingRows.empty());

    RdtRecordBuilder unfinished;
    unfinished.Byte(8, 0);
    // A fresh page keeps the previous verdict's fields from satisfying the checks that follow.
    page = {};
    ShowRdtRecordOnPage(page, DecodeRdtRecord(unfinished.bytes()), {}, true);
    EXPECT_EQ(page.result, "RDT is not Finish");
    EXPECT_TRUE(page.badInfoLines.empty());

    RdtRecordBuilder failed;
    // Bits 1 and 7 are 0x0002 + 0x0080, shown as error code 0x0082, and their texts are joined by
    // a comma in bit order.
    failed.Word(10, (1 << 1) | (1 << 7));
    page = {};
    ShowRdtRecordOnPage(page, DecodeRdtRecord(failed.bytes()), {}, false);
    EXPECT_EQ(page.result, "RDT Fail:Flash TimeOut,Read Fail Count Over TH");
    EXPECT_EQ(page.errorCode, "0x0082");
    EXPECT_TRUE(page.badInfoLines.empty());  // the detail was not asked for
    // Bit 3 has no text of its own: the record still fails, and the verdict ends at the colon.
    failed.Word(10, 1 << 3);
    ShowRdtSummary(page, DecodeRdtRecord(failed.bytes()));
    EXPECT_EQ(page.result, "RDT Fail:");
}

TEST(RdtPage, DetailHeadersEveryTwentyEntriesBehindALineOfTwoSpaces) {
    RdtPageView page;
    ShowRdtDetail(page, DecodeRdtRecord(GoldenRecord(45, 45, 0).bytes()), {});
    std::vector<std::size_t> headers, spacers;
    for (std::size_t i = 0; i < page.badInfoLines.size(); ++i) {
        if (page.badInfoLines[i].rfind("Fail type", 0) == 0) headers.push_back(i);
        if (page.badInfoLines[i] == "  ") spacers.push_back(i);
    }
    // 45 entries need headers before 1, 21 and 41. The spacer comes only between groups, hence one
    // fewer than the headers.
    ASSERT_EQ(headers.size(), 3u);
    ASSERT_EQ(spacers.size(), 2u);
    EXPECT_EQ(spacers[0] + 1, headers[1]);
    EXPECT_EQ(spacers[1] + 1, headers[2]);
    // The header takes two lines, so the group's first entry is two below it: number 21 under the
    // second header.
    EXPECT_EQ(page.badInfoLines[headers[1] + 2].substr(19, 4), "  21");
    EXPECT_EQ(page.badInfoLines.back().substr(19, 4), "  45");
}

TEST(RdtPage, CellsByMapsCountsAndThresholds) {
    RdtRecordBuilder b;
    // The total matches the nine entries placed below, 3 + 5 + 1.
    b.Word(32, 9);
    // CH0/CE0: 2 erase failures and one of unknown type; CH1/CE0: 5 erase on die 0, 1 on die 1.
    b.Entry(0, {.type = 0}).Entry(1, {.type = 0}).Entry(2, {.type = 9});
    for (int i = 3; i < 8; ++i) b.Entry(i, {.type = 0, .ch = 1});
    b.Entry(8, {.type = 0, .ch = 1, .lun = 1});
    RdtPageView page;
    RdtDetailOptions options;
    // Two channels and one CE are enabled, which leaves 2 of the 16 cells in use and 14 showing
    // dashes.
    options.channelMap = 0x03;
    options.ceMap = 0x01;
    ShowRdtDetail(page, DecodeRdtRecord(b.bytes()), options);
    // Cells are indexed by channel * 4 + CE, so CH1/CE0 is cell 4. Without thresholds a cell shows
    // its plain total, and the entry of unknown type is part of it.
    EXPECT_EQ(page.cells[0].text, "  3");
    EXPECT_EQ(page.cells[4].text, "  6");
    int dashes = 0;
    for (const RdtCell& cell : page.cells) dashes += cell.text == "----";
    EXPECT_EQ(dashes, 14);

    // With thresholds 5/5/5 behind the record: CH1/CE0 fails, CH0/CE0 passes (the unknown entry
    // counts toward no threshold).
    for (int kind = 0; kind < 3; ++kind)
        for (int cell = 0; cell < 16; ++cell) b.Byte(kRdtResultSize + static_cast<std::size_t>(kind * 16 + cell), 5);
    // The 48 bytes just written are three groups of 16, one group per failure kind and one byte
    // per cell, directly behind the record.
    options.cellThresholds = true;
    ShowRdtDetail(page, DecodeRdtRecord(b.bytes()), options);
    EXPECT_EQ(page.cells[4].text, "FAIL");
    EXPECT_EQ(page.cells[4].colour, RdtTextColour::Red);
    // The hint gives the cell's three thresholds and then three counts per die. Erase failures
    // come first: 5 on die 0 and 1 on die 1.
    EXPECT_EQ(page.cells[4].hint,
              "CE0:CH1:Cnt:005,005,005,die0:0005,0000,0000,die1:0001,0000,0000,die2:0000,0000,0000,die3:0000,0000,0000");
    EXPECT_EQ(page.cells[0].text, "PASS");
    EXPECT_EQ(page.cells[0].colour, RdtTextColour::Green);
    // Die 0 counts 2 here where the plain cell text showed 3, because the entry of unknown type
    // has no column.
    EXPECT_EQ(page.cells[0].hint.substr(0, 40), "CE0:CH0:Cnt:005,005,005,die0:0002,0000,0");
}

TEST(RdtPage, EntriesOutsideTheCountTableAreCountedNowhere) {
    RdtRecordBuilder b;
    b.Word(32, 3);
    b.Entry(0, {.type = 0, .ch = 4, .ce = 0});   // channel 4 would land in CH0/CE1 of a flat table
    b.Entry(1, {.type = 0, .ch = 0, .ce = 4});
    b.Entry(2, {.type = 0, .lun = 4});
    RdtPageView page;
    ShowRdtDetail(page, DecodeRdtRecord(b.bytes()), {});
    // With default options no cell is masked out, so an empty cell reads as a zero and not as
    // dashes.
    for (const RdtCell& cell : page.cells) EXPECT_EQ(cell.text, "  0");
    // The entries are still listed.
    EXPECT_EQ(std::count_if(page.badInfoLines.begin(), page.badInfoLines.end(),
                            [](const std::string& l) { return l.rfind("Erase Fail", 0) == 0; }),
              3);
    // The worker report counts the lun-4 entry under CH0/CE0, while the page, which counts by die,
    // leaves it out.
    const auto lines = SplitCrLf(RdtWorkerReportText(DecodeRdtRecord(b.bytes()), std::nullopt, false));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CE0       1     0     0     0"), lines.end());  // only the lun-4 entry
}

TEST(RdtPage, OptionalDetailBlocks) {
    RdtRecordBuilder b;
    // Two adjacent tables of 32 words, 3872 + 64 = 3936. Each value carries its index, so a
    // printed number tells which word it was read from.
    for (int i = 0; i < 32; ++i) b.Word(3872 + 2 * static_cast<std::size_t>(i), 100 + i).Word(3936 + 2 * static_cast<std::size_t>(i), 2000 + i);
    std::array<std::uint8_t, 16 * 32> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint8_t>(i);
    RdtDetailOptions options;
    options.showProgramTimes = true;
    // The options hold a pointer to the array, which therefore has to outlive the ShowRdtDetail
    // call.
    options.flashUniqueIds = &ids;
    RdtPageView page;
    ShowRdtDetail(page, DecodeRdtRecord(b.bytes()), options);
    const auto& l = page.badInfoLines;
    EXPECT_EQ(l[1], "<<<   Flash Unique ID   >>>");
    EXPECT_EQ(l[2], "CH0,CE0:00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    // Each id byte equals the low byte of its position, so 20 (hex) shows that CH1/CE0 is read
    // from byte 32, not from the 16 bytes right after CH0/CE0.
    EXPECT_EQ(l[3], "CH1,CE0:20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F");
    EXPECT_EQ(l[19], "<<< SLC RDT TProg Info >>>");
    EXPECT_EQ(l[20], "         CE0        CE1        CE2        CE3");
    EXPECT_EQ(l[22], "  CH0  100  101   102  103   104  105   106  107 ");
    // A channel takes eight words, two per CE, so CH3 begins at word 3 * 8 = 24 and prints 2024.
    EXPECT_EQ(l[33], "  CH3 2024 2025  2026 2027  2028 2029  2030 2031 ");
}

TEST(RdtEightPort, MemoOfAFailedRecordAndAMissingOne) {
    auto b = GoldenRecord(25, 25, (1 << 1) | (1 << 7));
    // A temperature threshold of 0 is printed as "Don't care"; the second memo below sets 7 to get
    // a number.
    b.Byte(663, 0);
    const RdtMemoText memo = EightPortMemo(DecodeRdtRecord(b.bytes()), "SN0001  ");
    EXPECT_EQ(memo.colour, RdtTextColour::Red);
    // The memo has its own wording for the error bits and leaves a comma after the last one,
    // unlike the page verdict. The serial's trailing blanks are kept.
    const std::vector<std::string> expected = {
        "****************",
        "RDT Version:S0123",
        "SN:SN0001  ",
        "RDT Fail(0x0082) : Flash timeOut,Read fail count over TH,",
        "RDT total fail count : 25",
        "RDT program fail count : 2",
        "RDT erase fail count : 7",
        "RDT read fail count : 1",
        "Total Time:12:62:05",
        "Max Temp.:61\xE3\x80\x82" "C",
        "****************",
        "Ref Mode : Reference total bad",
        "SLC loop : 3",
        "SLC ECC threshold : 40 bits",
        "TLC loop : 2",
        "TLC ECC threshold : 80 bits",
        "Erase mode : Enable",
        "Program mode : Disable",
        "Read mode : Enable",
        "Test mode : Write all block then read",
        "Temperature threshold : Don't care",
        "Total fail threshold : 100 counts",
        "Erase fail threshold : Don't care",
        "Program fail threshold : 10 counts",
        "Read fail threshold : 20 counts",
    };
    EXPECT_EQ(memo.lines, expected);

    b.Byte(663, 7).Word(10, 0).Byte(9, 5);
    const RdtMemoText pass = EightPortMemo(DecodeRdtRecord(b.bytes()), "X");
    EXPECT_EQ(pass.colour, RdtTextColour::Green);
    EXPECT_EQ(pass.lines[3], "RDT Pass");
    // The literal is split before the C because C is a hex digit and would be read as part of the
    // \x82 escape. A one-digit temperature is padded to two columns.
    EXPECT_EQ(pass.lines[9], "Max Temp.: 5\xE3\x80\x82" "C");
    EXPECT_EQ(pass.lines[20], "Temperature threshold : 7\xE3\x80\x82" "C");

    b.Byte(0, 'X');
    const RdtMemoText missing = EightPortMemo(DecodeRdtRecord(b.bytes()), "X");
    // Without a signature the memo ends after two lines, and no version, serial or setting is
    // printed.
    EXPECT_EQ(missing.lines, (std::vector<std::string>{"****************", "RDT Result not found"}));
}

TEST(RdtRecordView, CutBuffersReadAsZerosAndEntriesStopAtTheirEnd) {
    auto b = GoldenRecord(25, 25, 0);
    // The cut falls 5 bytes into the fourth 32-byte entry. The count of 25 is still readable, but
    // only three entries are whole, and the thresholds behind the record are gone.
    std::vector<std::uint8_t> cut(b.bytes().begin(), b.bytes().begin() + kRdtBadEntryOffset + 3 * 32 + 5);
    const auto view = DecodeRdtRecord(cut);
    EXPECT_EQ(view.totalFailCount, 25);
    EXPECT_EQ(view.entries.size(), 3u);
    EXPECT_FALSE(view.thresholds);
    EXPECT_EQ(DecodeRdtRecord(std::span<const std::uint8_t>()).entries.size(), 0u);
}

TEST(RdtTexts, ReadErrorTexts) {
    const char* const texts[] = {"(0x00) : Unknown Fail", "Seed Table Error", "Cannot Find RDT Block",
                                 "Read RDT Result Vendor Command Fail", "Read Ram Fail in Step1",
                                 "Read Ram Fail in Step2", "Read Ram Fail in Step3", "Read Ram Fail in Step4"};
    for (int code = 0; code < 8; ++code) EXPECT_EQ(RdtReadErrorText(static_cast<std::uint8_t>(code)), texts[code]);
    // Codes 0 and 9 both fall to the general text, which carries the code as two hex digits.
    EXPECT_EQ(RdtReadErrorText(9), "(0x09) : Unknown Fail");
}

}  // namespace

}  // namespace fabtool
