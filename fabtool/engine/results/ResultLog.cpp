/*
 * Formats the daily log's header and rows, appends them, and recovers the running number from an
 * existing log. ResultLogColumnsOf turns the options into one set of flags that both the header
 * and the row follow, so their optional columns match as long as the two test the flags in the
 * same order. Rows go through AppendResultFile, which also writes the header for an empty file.
 * ScanResultLogNumber depends on this layout: it finds the header by a word in it and the number
 * by its place at the start of a row.
 */
#include "results/ResultLog.h"

#include <algorithm>
#include <system_error>

#include "GenericHelpers.h"
#include "platform/FileIo.h"
#include "platform/MessageService.h"
#include "results/ResultFiles.h"
#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

const char* StatusText(std::int32_t status) {
    static constexpr const char* kTexts[] = {"----", "Pass", "Fail"};
    // The range test comes before the lookup, so an unexpected status reads as not run instead of
    // indexing past the table.
    return status >= 0 && status <= 2 ? kTexts[status] : kTexts[0];
}

// The tab in front opens the column, and the trailing spaces are part of its width.
std::string DateTimeColumns(const platform::LocalTime& t) {
    return FormatText("\t%04d/%02d/%02d ", t.year, t.month, t.day) +
           FormatText("%02d:%02d:%02d   ", t.hour, t.minute, t.second);
}

bool IsBrisvelOrQen(const settings::SYSTEM_INI& options) {
    return options.SaveBrisvelLog != 0 || options.SaveQENLog != 0;
}

}  // namespace

ResultLogColumns ResultLogColumnsOf(const settings::SYSTEM_INI& options) {
    const bool editLightSwitch = options.EditLightSwitch != 0;
    ResultLogColumns columns;
    columns.ppid = options.EnablePPID != 0 && !editLightSwitch;
    columns.guid = options.ShowGUID != 0 && !editLightSwitch;
    columns.msidPsid = options.ShowSupportPSID != 0 && !editLightSwitch;
    // Unlike the three identity columns, this one does not depend on EditLightSwitch.
    columns.formatCheck = options.FormatEnable != 0;
    return columns;
}

// A column added or moved here needs the same change at the same place in ResultLogRowLine.
std::string ResultLogHeaderLine(const ResultLogColumns& columns) {
    std::string line = "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     ";
    if (columns.ppid) line += "\t            PPID                 ";
    if (columns.guid) line += "\t            GUID                 ";
    if (columns.msidPsid) line += "\t      MSID                   \tPSID                  ";
    line += "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
            "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   ";
    if (columns.formatCheck) line += "\tFormatCheck\t  ";
    line += "\tResult  \n";
    return line;
}

std::string ResultLogRowLine(const RunLogEntry& e, const ResultLogColumns& columns) {
    std::string line = FormatText("%06d  ", e.RunNumber) + FormatText("\t%06d  ", e.PortIndex);
    line += DateTimeColumns(e.StartTime) + DateTimeColumns(e.EndTime);

    const std::string serial = FieldText(e.LogName, 20);
    // Pads to 20 characters, so a 15-character serial gets five spaces. This relies on FieldText
    // returning no more than 20, because the unsigned subtraction would wrap to a huge count.
    line += "\t" + serial + std::string(20 - serial.size(), ' ');

    if (columns.ppid) line += FormatText("\t %.32s ", FieldText(e.Ppid, 32).c_str());
    if (columns.guid) {
        line += "\t";
        for (std::uint8_t b : e.Guid) line += FormatText("%02X", b);
    }
    if (columns.msidPsid) {
        line += FormatText("\t %.16s ", FieldText(e.Msid, 16).c_str());
        line += FormatText("\t %.32s ", FieldText(e.Psid, 32).c_str());
    }

    line += FormatText("\t    %05d        ", e.InitialBadBlockCount);
    line += FormatText("\t    %05d         ", e.PretestBad);
    // Dashes mean the sorting option was off, which keeps that case apart from a maximum of 0. The
    // two TLC columns share one option.
    line += e.SlcTProgSorting ? FormatText("\t  %04d    ", e.SlcTProgMax) : std::string("\t  ----    ");
    line += e.TlcTProgSorting ? FormatText("\t     %04d   ", e.TlcTProgMax) : std::string("\t     ----   ");
    line += e.TlcTProgSorting ? FormatText("\t     %04d     ", e.TlcTProgMaxHigh) : std::string("\t     ----     ");

    const auto& s = e.StepStatus;
    line += FormatText("\t  %s      ", StatusText(s[kStepPretest]));
    line += FormatText("\t  %s   ", StatusText(s[kStepIsp]));
    line += FormatText("\t  %s      ", StatusText(s[kStepIspMode]));
    line += FormatText("\t  %s       ", StatusText(s[kStepCopyCompare]));
    line += FormatText("\t  %s   ", StatusText(s[kStepCleanCopyCompare]));
    line += FormatText("\t  %s      ", StatusText(s[kStepQc]));
    if (columns.formatCheck) line += FormatText("\t  %s      ", StatusText(s[kStepFormat]));

    // A failed outcome with sub code 0 still prints its codes. Major 0x72 and sub 0x39 with no
    // library codes give "7239(0000)".
    if (PortPassed(e.Outcome, e.SubCode)) {
        line += "\tPass\n";
    } else {
        line += FormatText("\t%.2X%.2X(%.2X%.2X)\n", e.MajorCode, e.SubCode, e.ApiCode, e.LibFailSubCode);
    }
    return line;
}

int WriteResultLogHeader(const std::filesystem::path& path, const settings::SYSTEM_INI& options) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return 1;
    // In these modes no file is created here; the first row creates it.
    if (IsBrisvelOrQen(options)) return 0;
    platform::WriteFileAtomic(path, std::string_view(ResultLogHeaderLine(ResultLogColumnsOf(options))));
    return 0;
}

int WriteResultLogRow(const std::filesystem::path& path, const RunLogEntry& entry,
                      const settings::SYSTEM_INI& options) {
    // A new log gets its header in the same write as its first row.
    const ResultLogColumns columns = ResultLogColumnsOf(options);
    // Passed with every row, but AppendResultFile uses it only when the file is empty, so a log
    // already started by WriteResultLogHeader does not get a second header.
    const std::string header = IsBrisvelOrQen(options) ? std::string() : ResultLogHeaderLine(columns);
    return AppendResultFile(path, ResultLogRowLine(entry, columns), header) ? 1 : 0;
}

void ScanResultLogNumber(const std::filesystem::path& path, int& counter) {
    auto text = ReadTextFileIfPresent(path, kMaxResultFileBytes);
    // Two levels of result: an empty Expected is a failed read and warns, while an empty optional
    // inside it is a missing file and returns quietly.
    if (!text) {
        platform::ShowMessage(FormatText("Cannot open %s", path.string().c_str()), "WARNING",
                              platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    if (!text->has_value()) return;
    bool belowHeader = false;
    for (std::string_view line : LinesKeepingEnds(**text)) {
        if (!belowHeader) {
            // The header line itself is skipped too, as the flag takes effect from the next line.
            // A file with no line containing "Pretest" leaves the counter unchanged.
            belowHeader = line.find("Pretest") != std::string_view::npos;
            continue;
        }
        // Six matches the %06d that starts a row. Taking the maximum means the counter never goes
        // down: at 12, rows 3 and 9 leave it at 12.
        counter = std::max(counter, static_cast<int>(ParseDec32(line, 6)));
    }
}

}  // namespace fabtool::engine
