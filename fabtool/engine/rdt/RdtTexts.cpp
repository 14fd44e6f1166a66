/*
 * Turns a decoded RDT record into the strings shown on the RDT page, in the two report texts and
 * in the 8-port memo. ShowRdtRecordOnPage checks the signature and the finished mark, then fills
 * the caller's page view with settings, summary and, if asked, detail. RdtPageReportText prints
 * that view, so it reports only what was filled in before, while RdtWorkerReportText and
 * EightPortMemo work straight from the record. Page and worker share the helpers for setting rows,
 * max ECC and bad entries, with their differences in wording and spacing passed in or patched
 * afterwards. Those spacings are part of the output, so a change in a shared helper shows in both.
 */
#include "RdtTexts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ReportStatusText.h"

namespace fabtool {
namespace {

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0) return {};
    // vsnprintf returns the length the full text would have had, not what it stored. A text of 600
    // characters returns 600 while the buffer holds 511 and the ending zero, so the length is cut
    // to 511; without that the string would read past the array.
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

// The rules match the headings they go with: 103 is the width of kEccChannelHeader and 112 that of
// kBadColumns.
const std::string kDashes103(103, '-');
const std::string kDashes112(112, '-');
constexpr const char* kBadColumns =
    "Fail type          Seq   Loop  Mode    Block          Page           Max ECC  CH  CE  Lun  Plane   Temp  TimeOut";
constexpr const char* kDieHeader =
    "              DIE0                      DIE1                      DIE2                      DIE3";
constexpr const char* kEccChannelHeader =
    "       CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3        CH0  CH1  CH2  CH3";
constexpr const char* kSeparator = "==================================";

std::string CaptionText(std::string_view caption) {
    std::string text(caption);
    // Pads to 23 columns so that the colons line up; "SLC Loop" has 8 characters and gets 15
    // spaces. A longer caption is kept whole and pushes its colon to the right.
    if (text.size() < 23) text.append(23 - text.size(), ' ');
    return text + ":";
}

// The max-ECC block: the worker's report keeps seven trailing spaces on the die header.
void AppendMaxEccLines(std::vector<std::string>& lines, const RdtRecordView& record, bool dieHeaderTrailingSpaces) {
    lines.push_back("<<<   RDT Max ECC by Die   >>>");
    lines.push_back(std::string(kDieHeader) + (dieHeaderTrailingSpaces ? "       " : ""));
    lines.push_back(kEccChannelHeader);
    for (int ce = 0; ce < 4; ++ce) {
        std::string line;
        for (int die = 0; die < 4; ++die) {
            // One line holds a CE's four dies, each with its four channels. The first group has
            // one leading space less than the others, which puts the numbers under the channel
            // header. Values come from index CE x 16 + CH x 4 + die, so CE1, CH2, die 3 is element
            // 27.
            line += Format(die == 0 ? "  CE%-2d %3d  %3d  %3d  %3d" : "   CE%-2d %3d  %3d  %3d  %3d", ce,
                           record.maxEccAt(ce, 0, die), record.maxEccAt(ce, 1, die), record.maxEccAt(ce, 2, die),
                           record.maxEccAt(ce, 3, die));
        }
        lines.push_back(line);
    }
}

// Folds every unknown fail type into bucket 3, so the result can index the four-element tables of
// counts, ordinals and captions without a further check.
int TypeBucket(std::uint8_t failType) { return failType <= 2 ? failType : 3; }

// Channel, CE and LUN are stored as nibbles and can reach 15, while the count table has four
// places for each. This test must come before the entry is used as an index.
bool InCountTable(const RdtBadEntry& entry) { return entry.channel < 4 && entry.ce < 4 && entry.lun < 4; }

// The shift binds before the mask. A test mode of 0x05 has bits 0 and 2 set, so erase and read
// show as on and program as "Disable".
std::string EnableText(const RdtSettings& s, int bit, const char* on) { return (s.testMode >> bit & 1) ? on : "Disable"; }

// Zero stands for no threshold and is worded as such, not printed as a limit of 0. The format must
// take exactly one int.
std::string ThresholdText(int value, const char* format, const char* none) {
    return value == 0 ? std::string(none) : Format(format, value);
}

// The rows as the page's list and its report show them.
std::vector<RdtSettingRow> PageSettingRows(const RdtSettings& s) {
    // A reference mode other than 0 or 1 gives an empty value; the row itself is still listed, so
    // the rows keep their positions.
    const char* ref = s.refMode == 0 ? "Ref Total Bad" : s.refMode == 1 ? "No Ref Mode" : "";
    return {
        {"Ref Mode", ref},
        {"SLC Loop", Format("%d", s.slcLoop)},
        {"SLC ECC TH", Format("%d bits", s.slcEccThreshold)},
        {"TLC Loop", Format("%d", s.tlcLoop)},
        {"TLC ECC TH", Format("%d bits", s.tlcEccThreshold)},
        {"Erase Mode", EnableText(s, 0, "Enable")},
        {"Program Mode", EnableText(s, 1, "Enable")},
        {"Read Mode", EnableText(s, 2, "Enable")},
        {"Test Mode", (s.testMode & 0x80) ? "Write All Block Then Read" : "One Block Write/Read"},
        {"Temperature TH", ThresholdText(s.temperatureThreshold, "%d'C", "Don't Care")},
        {"Total Fail TH", ThresholdText(s.totalFailThreshold, "%d Counts", "Don't Care")},
        {"Erase Fail TH", ThresholdText(s.eraseFailThreshold, "%d Counts", "Don't Care")},
        {"Program Fail TH", ThresholdText(s.programFailThreshold, "%d Counts", "Don't Care")},
        {"Read Fail TH", ThresholdText(s.readFailThreshold, "%d Counts", "Don't Care")},
    };
}

// The worker's report words a few values its own way ("Enabled", "%d 'C").
std::vector<RdtSettingRow> WorkerSettingRows(const RdtSettings& s) {
    std::vector<RdtSettingRow> rows = PageSettingRows(s);
    // These indexes are positions in PageSettingRows: 5 to 7 are the erase, program and read modes
    // and 9 is the temperature threshold. A row inserted or moved there must be followed here, or
    // the wrong values are overwritten.
    rows[5].value = EnableText(s, 0, "Enabled");
    rows[6].value = EnableText(s, 1, "Enabled");
    rows[7].value = EnableText(s, 2, "Enabled");
    rows[9].value = ThresholdText(s.temperatureThreshold, "%d 'C", "Don't Care");
    return rows;
}

void AppendBadEntryLines(std::vector<std::string>& lines, const RdtRecordView& record, RdtTimeOutStyle style) {
    // Each fail type is numbered by itself, starting at 1. An erase, a read and another erase
    // entry are named "Erase Fail 1", "Read Fail 1" and "Erase Fail 2", while the Seq column runs
    // 1, 2, 3.
    std::array<int, 4> ordinals{};
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        // The column heading is repeated before entries 0, 20, 40 and so on. Only the page style
        // adds a title or spacer line here; the worker's report prints its own title before
        // calling.
        if (i % 20 == 0) {
            if (style == RdtTimeOutStyle::Page) {
                // The page collects 20 entries at a time and hands each piece to its memo behind
                // a line of two spaces.
                lines.push_back(i == 0 ? "<<<   Bad Block Information   >>>" : "  ");
            }
            lines.push_back(kBadColumns);
            lines.push_back(kDashes112);
        }
        const RdtBadEntry& entry = record.entries[i];
        const int ordinal = ++ordinals[static_cast<std::size_t>(TypeBucket(entry.failType))];
        lines.push_back(RdtBadEntryLine(entry, static_cast<int>(i), ordinal, style));
    }
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its line end too, so the text always closes with CR LF when there is at
    // least one line.
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

std::string RdtRunTimeText(const RdtRecordView& record) {
    // Seconds are not carried into the hours: 2 hours and 3,700 seconds print as 2:61:40.
    return Format("%d:%02d:%02d", record.runHours, record.runSeconds / 60, record.runSeconds % 60);
}

std::string RdtBadEntryLine(const RdtBadEntry& entry, int index, int typeOrdinal, RdtTimeOutStyle style) {
    static constexpr const char* kTypes[] = {"Erase Fail %d", "Program Fail %d", "Read Fail %d", "Unknown Fail %d"};
    // The name and its number are joined first so that the whole can be padded to 19 columns in
    // the next step. index counts from 0 and is printed from 1; typeOrdinal is printed as given.
    const std::string type = Format(kTypes[TypeBucket(entry.failType)], typeOrdinal);
    const char* mode = entry.blockMode == 0 ? "SLC" : entry.blockMode == 2 ? "TLC" : "Unknown";
    std::string line = Format("%-19s%4d  %4d  %-8s", type.c_str(), index + 1, entry.loop, mode);
    line += Format("0x%04X / %-4d  ", entry.block, entry.block);
    // An erase fail concerns a whole block, so no page is shown; the filler is padded like a page
    // field to keep the later columns in place.
    line += entry.failType == 0 ? std::string("xx             ") : Format("0x%04X / %-4d  ", entry.page, entry.page);
    line += Format("  %5d  %2d  %2d  %3d  %5d  %3d'C", entry.maxEcc, entry.channel, entry.ce, entry.lun, entry.plane,
                   entry.temperature);
    // The styles differ only in the trailing space after "No", which gives the worker's lines the
    // same width for both answers.
    if (style == RdtTimeOutStyle::Page)
        line += entry.timeOut ? "  Yes" : "  No";
    else
        line += entry.timeOut ? "  Yes" : "  No ";
    return line;
}

std::string DieBadCountHint(int ce, int ch, const std::array<int, 3>& t, const std::array<std::array<int, 3>, 4>& d) {
    // t holds the limits and d the counts by die, both in the order erase, program, read. Numbers
    // are zero-padded to a minimum width, so larger values widen the text and are not cut.
    return Format("CE%d:CH%d:Cnt:%03d,%03d,%03d,die0:%04d,%04d,%04d,die1:%04d,%04d,%04d,die2:%04d,%04d,%04d,"
                  "die3:%04d,%04d,%04d",
                  ce, ch, t[0], t[1], t[2], d[0][0], d[0][1], d[0][2], d[1][0], d[1][1], d[1][2], d[2][0], d[2][1],
                  d[2][2], d[3][0], d[3][1], d[3][2]);
}

// ---- the RDT page ----

void ClearRdtPage(RdtPageView& page) {
    page.resultColour = RdtTextColour::Green;
    page.result.clear();
    page.totalFailCount.clear();
    page.eraseFailCount.clear();
    page.programFailCount.clear();
    page.readFailCount.clear();
    page.runTime.clear();
    page.firmwareVersion.clear();
    page.errorCode.clear();
    page.maxTemperature.clear();
    page.settingRows.clear();
    page.badInfoLines.clear();
    for (RdtCell& cell : page.cells) cell.text.clear();  // colours and hints stay
}

void ShowRdtError(RdtPageView& page, std::string text) {
    // Only the result text and its colour change here. Everything else on the page keeps its
    // earlier contents, so a caller that wants no old values beside the error has to run
    // ClearRdtPage first.
    page.resultColour = RdtTextColour::Red;
    page.result = std::move(text);
}

void ShowRdtSettingList(RdtPageView& page, const RdtRecordView& record) {
    page.settingRows = PageSettingRows(record.settings);
}

// Fills the result, counts, run time and temperature, but not the firmware version, which
// RdtPageReportText prints as the page holds it. The error code is shown for a pass as well, then
// as 0x0000.
void ShowRdtSummary(RdtPageView& page, const RdtRecordView& record) {
    page.errorCode = Format("0x%04X", record.errorWord);
    if (record.errorWord != 0) {
        ShowRdtError(page, "RDT Fail:" + RdtErrorNamesJoined(record.errorWord));
    } else {
        page.resultColour = RdtTextColour::Green;
        page.result = "RDT Pass";
    }
    page.totalFailCount = Format("%d", record.totalFailCount);
    page.eraseFailCount = Format("%d", record.eraseFailCount);
    page.programFailCount = Format("%d", record.programFailCount);
    page.readFailCount = Format("%d", record.readFailCount);
    page.runTime = RdtRunTimeText(record);
    page.maxTemperature = Format("%2d'C", record.maxTemperature);
}

void ShowRdtDetail(RdtPageView& page, const RdtRecordView& record, const RdtDetailOptions& options) {
    std::vector<std::string>& lines = page.badInfoLines;
    lines.clear();
    if (options.flashUniqueIds) {
        lines.push_back(kDashes103);
        lines.push_back("<<<   Flash Unique ID   >>>");
        for (int ce = 0; ce < 4; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                // IDs lie CE by CE in slots of 32 bytes, so CE1, CH2 is slot 6 and starts at byte
                // 192. Only the first 16 bytes of a slot are printed.
                const std::uint8_t* id = &(*options.flashUniqueIds)[static_cast<std::size_t>(ce * 4 + ch) * 32];
                std::string line = Format("CH%d,CE%d:", ch, ce);
                for (int i = 0; i < 16; ++i) line += Format(i == 0 ? "%02X" : " %02X", id[i]);
                lines.push_back(line);
            }
    }
    if (options.showProgramTimes) {
        const auto table = [&](const char* title, const std::array<std::uint16_t, 32>& values) {
            lines.push_back(kDashes103);
            lines.push_back(title);
            lines.push_back("         CE0        CE1        CE2        CE3");
            lines.push_back("      LUN0 LUN1  LUN0 LUN1  LUN0 LUN1  LUN0 LUN1");
            for (int ch = 0; ch < 4; ++ch) {
                // A channel's row is 8 words, two LUNs for each of four CEs, so CH1 starts at
                // element 8 and v[3] is its CE1 LUN1.
                const std::uint16_t* v = &values[static_cast<std::size_t>(ch) * 8];
                lines.push_back(Format("  CH%d %4d %4d  %4d %4d  %4d %4d  %4d %4d ", ch, v[0], v[1], v[2], v[3], v[4],
                                       v[5], v[6], v[7]));
            }
        };
        table("<<< SLC RDT TProg Info >>>", record.slcProgramTimes);
        table("<<< TLC RDT TProg Info >>>", record.tlcProgramTimes);
    }
    lines.push_back(kDashes103);
    AppendMaxEccLines(lines, record, false);
    lines.push_back(kDashes103);
    // This is the count as stored in the record. It can be greater than the number of lines below,
    // because the decoded list stops at 4,096 entries or at the buffer's end.
    page.entryCountText = Format("%d", record.totalFailCount);
    AppendBadEntryLines(lines, record, RdtTimeOutStyle::Page);

    // counts[type][die][CE][CH]; entries naming a die, CE or channel past the table's four are
    // not counted into any cell.
    int counts[4][4][4][4] = {};
    for (const RdtBadEntry& entry : record.entries)
        if (InCountTable(entry)) ++counts[TypeBucket(entry.failType)][entry.lun][entry.ce][entry.channel];

    // Absent thresholds become limits of 0, so with cellThresholds on a single erase, program or
    // read entry is enough to fail its cell.
    const std::array<std::uint8_t, 48> thresholds = record.thresholds.value_or(std::array<std::uint8_t, 48>{});
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce) {
            // Page cells run channel first, while the thresholds below run CE first: CH1, CE2 is
            // cell 6 but threshold 9. Swapping the two orders would still stay in range and
            // quietly show another cell's verdict.
            RdtCell& cell = page.cells[static_cast<std::size_t>(ch * 4 + ce)];
            // Bit n of each map stands for channel or CE n, and both must be set. With a CE map of
            // 0x3, the cells of CE2 and CE3 show dashes and are not judged.
            if (!(options.channelMap >> ch & 1) || !(options.ceMap >> ce & 1)) {
                cell.colour = RdtTextColour::WindowText;
                cell.text = "----";
                continue;
            }
            std::array<int, 4> sums{};
            std::array<std::array<int, 3>, 4> dieCounts{};
            for (int type = 0; type < 4; ++type)
                for (int die = 0; die < 4; ++die) {
                    sums[static_cast<std::size_t>(type)] += counts[type][die][ce][ch];
                    // The hint has room for three types only, so unknown fails are left out of the
                    // die counts although they are in sums.
                    if (type < 3) dieCounts[static_cast<std::size_t>(die)][static_cast<std::size_t>(type)] = counts[type][die][ce][ch];
                }
            if (options.cellThresholds) {
                const std::size_t at = static_cast<std::size_t>(ce * 4 + ch);
                const std::array<int, 3> limits = {thresholds[at], thresholds[16 + at], thresholds[32 + at]};
                // A count equal to its limit passes, and each type is judged by itself. With
                // limits of 2, 2, 2, two erase fails and five unknown ones still give PASS, as
                // unknown fails have no limit.
                const bool fail = sums[0] > limits[0] || sums[1] > limits[1] || sums[2] > limits[2];
                cell.colour = fail ? RdtTextColour::Red : RdtTextColour::Green;
                cell.text = fail ? "FAIL" : "PASS";
                cell.hint = DieBadCountHint(ce, ch, limits, dieCounts);
            } else {
                cell.colour = RdtTextColour::WindowText;
                // Without limits the cell shows a plain total, and here unknown fails do count:
                // two erase and five unknown entries show as 7.
                cell.text = Format("%3d", sums[0] + sums[1] + sums[2] + sums[3]);
            }
        }
}

void ShowRdtRecordOnPage(RdtPageView& page, const RdtRecordView& record, const RdtDetailOptions& options,
                         bool withDetail) {
    // The signature is tested first because the finished byte means nothing in a buffer that holds
    // no record. Either refusal returns before settings, summary or detail are touched.
    if (!record.hasSignature) {
        ShowRdtError(page, "RDT Result no exist(No RDT Signature)");
        return;
    }
    if (!record.finished) {
        ShowRdtError(page, "RDT is not Finish");
        return;
    }
    ShowRdtSettingList(page, record);
    ShowRdtSummary(page, record);
    if (withDetail) ShowRdtDetail(page, record, options);
}

// ---- report files ----

std::string RdtPageReportText(const RdtPageView& page) {
    std::vector<std::string> lines = {
        "RDT Result ==> " + page.result,
        "",
        "RDT Error Code = " + page.errorCode,
        "Total Run Time(H:M:S) = " + page.runTime,
        "Total Fail Counts = " + page.totalFailCount,
        "Erase Fail Counts = " + page.eraseFailCount,
        "Program Fail Counts = " + page.programFailCount,
        "Read Fail Counts = " + page.readFailCount,
        "Highest Recoreded Temperature = " + page.maxTemperature,
        "RDT Firmware Version = " + page.firmwareVersion,
        "",
        "========   RDT Setting   ========",
    };
    // Rows are printed as the page lists them, so a page whose setting list was never filled gives
    // an empty block between the two rulers.
    for (const RdtSettingRow& row : page.settingRows) lines.push_back(CaptionText(row.caption) + row.value);
    lines.push_back(kSeparator);
    lines.push_back("");
    lines.push_back("<<<   Bad Block Count Distribution   >>>");
    lines.push_back("        CH0   CH1   CH2   CH3");
    for (int ce = 0; ce < 4; ++ce) {
        // The report has a row for each CE, while the cells are stored channel first, so the CE1
        // row takes cells 1, 5, 9 and 13. The pointers lead into the page's own strings, which
        // stay unchanged during the call.
        const auto cell = [&](int ch) { return page.cells[static_cast<std::size_t>(ch * 4 + ce)].text.c_str(); };
        lines.push_back(Format("CE%d     %s   %s   %s   %s", ce, cell(0), cell(1), cell(2), cell(3)));
    }
    lines.insert(lines.end(), page.badInfoLines.begin(), page.badInfoLines.end());
    return JoinLines(lines);
}

std::string RdtWorkerReportText(const RdtRecordView& record, std::optional<std::string_view> flashPartName,
                                bool pemuLog) {
    std::vector<std::string> lines;
    // The worker's text says only pass or fail; unlike the page it does not name the errors, which
    // have to be read from the code below.
    lines.push_back(record.pass() ? "RDT Result ==> RDT Pass" : "RDT Result ==> RDT Fail");
    lines.push_back("");
    // A missing part name leaves the line out instead of printing it empty, so later lines move up
    // by one. emplace_back is used because a string is built from a string_view only explicitly.
    if (flashPartName && !pemuLog) lines.emplace_back(*flashPartName);
    lines.push_back(Format("RDT Error Code = 0x%04X", record.errorWord));
    lines.push_back("Total Run Time(H:M:S) = " + RdtRunTimeText(record));
    lines.push_back(Format("Total Fail Counts = %d", record.totalFailCount));
    lines.push_back(Format("Erase Fail Counts = %d", record.eraseFailCount));
    lines.push_back(Format("Program Fail Counts = %d", record.programFailCount));
    lines.push_back(Format("Read Fail Counts = %d", record.readFailCount));
    // A customer's station log finds its place by this line; its wording is part of the format.
    lines.push_back(Format("Highest Recoreded Temperature = %d'C", record.maxTemperature));
    lines.push_back("");
    lines.push_back("========   RDT Setting   ========");
    for (const RdtSettingRow& row : WorkerSettingRows(record.settings))
        lines.push_back(CaptionText(row.caption) + row.value);
    lines.push_back(kSeparator);
    lines.push_back("");
    lines.push_back("<<<   Bad Block Count Distribution   >>>");
    lines.push_back("        CH0   CH1   CH2   CH3");
    // Entries of all types and LUNs are added together. The LUN is not tested as it is for the
    // page's table, so an entry on channel 0, CE0, LUN 5 counts here but in no page cell.
    int perCell[4][4] = {};  // [CE][CH]
    for (const RdtBadEntry& entry : record.entries)
        if (entry.channel < 4 && entry.ce < 4) ++perCell[entry.ce][entry.channel];
    for (int ce = 0; ce < 4; ++ce)
        lines.push_back(Format("CE%d     %3d   %3d   %3d   %3d", ce, perCell[ce][0], perCell[ce][1], perCell[ce][2],
                               perCell[ce][3]));
    lines.push_back(kDashes103);
    AppendMaxEccLines(lines, record, true);
    // A record without entries gets no bad-block section at all, neither title nor column heading.
    if (!record.entries.empty()) {
        lines.push_back(kSeparator);
        lines.push_back("");
        lines.push_back("<<<   Bad Block Information   >>>");
        AppendBadEntryLines(lines, record, RdtTimeOutStyle::Worker);
    }
    lines.push_back(kDashes103);
    lines.push_back("");
    return JoinLines(lines);
}

// ---- the 8-port page ----

RdtMemoText RdtResultMemoLines(const RdtRecordView& record) {
    RdtMemoText memo;
    if (record.errorWord != 0) {
        memo.colour = RdtTextColour::Red;
        struct Bit { int bit; const char* name; };
        // The table's order is the order of the printed names, not that of the bits; the VDT error
        // at bit 15 comes second.
        static constexpr Bit kBits[] = {{1, "Flash timeOut,"},
                                        {15, "VDT error,"},
                                        {4, "Total fail count over TH,"},
                                        {5, "Erase fail count over TH,"},
                                        {6, "Program fail count over TH,"},
                                        {7, "Read fail count over TH,"},
                                        {14, "Temperature fail count over TH,"}};
        std::string line = Format("RDT Fail(0x%04X) : ", record.errorWord);
        // An error word of 0x0012 has bits 1 and 4 set and reads "RDT Fail(0x0012) : Flash
        // timeOut,Total fail count over TH,". A bit without a name here shows only in the
        // hexadecimal value, and the comma after the last name stays.
        for (const Bit& b : kBits)
            if (record.errorWord >> b.bit & 1) line += b.name;
        memo.lines.push_back(line);
    } else {
        memo.colour = RdtTextColour::Green;
        memo.lines.push_back("RDT Pass");
    }
    memo.lines.push_back(Format("RDT total fail count : %d", record.totalFailCount));
    memo.lines.push_back(Format("RDT program fail count : %d", record.programFailCount));
    memo.lines.push_back(Format("RDT erase fail count : %d", record.eraseFailCount));
    memo.lines.push_back(Format("RDT read fail count : %d", record.readFailCount));
    memo.lines.push_back("Total Time:" + RdtRunTimeText(record));
    memo.lines.push_back(Format("Max Temp.:%2d", record.maxTemperature) + std::string(kRdtDegreeMark) + "C");
    return memo;
}

// Gives the same settings in the same order as PageSettingRows, but as finished lines in the
// memo's own wording. A new setting therefore has to be added in both places.
std::vector<std::string> RdtSettingMemoLines(const RdtRecordView& record) {
    const RdtSettings& s = record.settings;
    const auto enable = [&](int bit) { return EnableText(s, bit, "Enable"); };
    const char* ref = s.refMode == 0 ? "Reference total bad" : s.refMode == 1 ? "No reference mode" : "";
    return {
        std::string("Ref Mode : ") + ref,
        Format("SLC loop : %d", s.slcLoop),
        Format("SLC ECC threshold : %d bits", s.slcEccThreshold),
        Format("TLC loop : %d", s.tlcLoop),
        Format("TLC ECC threshold : %d bits", s.tlcEccThreshold),
        "Erase mode : " + enable(0),
        "Program mode : " + enable(1),
        "Read mode : " + enable(2),
        std::string("Test mode : ") + ((s.testMode & 0x80) ? "Write all block then read" : "One block write/read"),
        "Temperature threshold : " + (s.temperatureThreshold == 0
                                          ? std::string("Don't care")
                                          : Format("%d", s.temperatureThreshold) + std::string(kRdtDegreeMark) + "C"),
        "Total fail threshold : " + ThresholdText(s.totalFailThreshold, "%d counts", "Don't care"),
        "Erase fail threshold : " + ThresholdText(s.eraseFailThreshold, "%d counts", "Don't care"),
        "Program fail threshold : " + ThresholdText(s.programFailThreshold, "%d counts", "Don't care"),
        "Read fail threshold : " + ThresholdText(s.readFailThreshold, "%d counts", "Don't care"),
    };
}

RdtMemoText EightPortMemo(const RdtRecordView& record, std::string_view serial) {
    RdtMemoText memo;
    memo.lines.push_back("****************");
    // Without a signature the memo ends here with two lines and its default colour, since version,
    // counts and settings would be read from bytes that are no record.
    if (!record.hasSignature) {
        memo.lines.push_back("RDT Result not found");
        return memo;
    }
    memo.lines.push_back("RDT Version:" + record.versionText);
    memo.lines.push_back("SN:" + std::string(serial));
    RdtMemoText result = RdtResultMemoLines(record);
    // The memo has one colour for all its lines, taken from the result part, so a failed RDT
    // colours the settings too.
    memo.colour = result.colour;
    memo.lines.insert(memo.lines.end(), result.lines.begin(), result.lines.end());
    memo.lines.push_back("****************");
    const auto settings = RdtSettingMemoLines(record);
    memo.lines.insert(memo.lines.end(), settings.begin(), settings.end());
    return memo;
}

std::string RdtReadErrorText(std::uint8_t code) {
    switch (code) {
    case 1: return "Seed Table Error";
    case 2: return "Cannot Find RDT Block";
    case 3: return "Read RDT Result Vendor Command Fail";
    case 4: return "Read Ram Fail in Step1";
    case 5: return "Read Ram Fail in Step2";
    case 6: return "Read Ram Fail in Step3";
    case 7: return "Read Ram Fail in Step4";
    // Code 0 and those above 7 land here and keep their number: 0x1F reads "(0x1F) : Unknown
    // Fail". With two digits the text is 21 characters, which fits the buffer.
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "(0x%.2X) : Unknown Fail", code);
        return text;
    }
    }
}

}  // namespace fabtool
