/*
 * Builds one text block for a tested drive in either of two layouts and appends it to a report
 * file. Both layouts write their own head lines and share the tail from ReportTail, and PortPassed
 * decides between the pass and fail wording. The write functions first collect the block and the
 * attached text in one string and then append it with a single call, so an attachment directly
 * follows its own block.
 */
#include "results/CustomerReports.h"

#include <algorithm>

#include "GenericHelpers.h"
#include "results/ResultFiles.h"
#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

// Trace logs and RDT texts are pages of text; a file far larger is not one of them.
constexpr std::size_t kMaxAppendedTextBytes = 64u * 1024 * 1024;

// Each code takes at least two hex digits: major 0x01, sub 0x2A, API 0x00 and library 0x05 give
// "012A(0005)".
std::string ErrorCodeText(const RunLogEntry& e) {
    return FormatText("%.2X%.2X(%.2X%.2X)", e.MajorCode, e.SubCode, e.ApiCode, e.LibFailSubCode);
}

// The lines common to both reports from "ErrorMessage" on.
std::string ReportTail(const RunLogEntry& e, bool passed) {
    // A passing port gets the fixed text even if the entry still carries a message.
    std::string text = passed ? std::string("ErrorMessage: No error\n")
                              : FormatText("ErrorMessage: %s\n", e.ErrorMessage.c_str());
    text += FormatText("PowerPort: %d\n", e.PortIndex);
    text += FormatText("FwVer: %s\n", e.FwRevision.c_str());
    text += FormatText("ModelName: %s\n", FieldText(e.ModelName, 40).c_str());
    // The cast makes the argument match %llu whatever integer type the field has.
    text += FormatText("Capacity(sec): %llu\n", static_cast<unsigned long long>(e.Capacity));
    text += FormatText("FlashID: %s\n", e.FlashId.c_str());
    text += FormatText("FabToolVer: %s\n", e.ToolVersion.c_str());
    return text;
}

// Lines arrive with their ends attached, so an empty one is never a zero-length view. A marker
// counts anywhere in the line, not just at its start.
bool IsIdentityOrEmptyLine(std::string_view line) {
    // Read as text, a CR LF line end is a line feed: an empty line is either.
    if (line == "\n" || line == "\r\n") return true;
    for (std::string_view marker : {"*** Device SN:", "*** Device PPID:", "*** Device PSID:"}) {
        if (line.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::filesystem::path CustomerReportPath(const std::filesystem::path& folder, std::string_view serial,
                                         const platform::LocalTime& day) {
    std::string name = SafeFileNamePart(FieldText(serial, 20));
    return folder / FormatText("%s-%04d%02d%02d.txt", name.c_str(), day.year, day.month, day.day);
}

std::string BrisvelReportBlock(const RunLogEntry& e) {
    const bool passed = PortPassed(e.Outcome, e.SubCode);
    // This line ends in a blank and CR LF, while the rest of the block ends its lines in a bare
    // LF.
    std::string text = FormatText("SN: %s \r\n", FieldText(e.LogName, 20).c_str());
    text += passed ? "Result: A\n" : "Result: NG\n";
    text += passed ? std::string("Error Code: A1\n") : "Error Code: " + ErrorCodeText(e) + "\n";
    return text + ReportTail(e, passed);
}

std::string QenReportBlock(const RunLogEntry& e) {
    const bool passed = PortPassed(e.Outcome, e.SubCode);
    std::string text = FormatText("SN: %s \r\n", FieldText(e.LogName, 20).c_str());
    text += FormatText("EUI-64: %s \r\n", e.FguidText.c_str());
    text += passed ? "Result: Pass\n" : "Result: Fail\n";
    text += passed ? std::string("Error Code: 0\n") : "Error Code: " + ErrorCodeText(e) + "\n";
    // The extra line feed leaves an empty line behind the tail, which separates the block from the
    // trace or from the next block.
    return text + ReportTail(e, passed) + "\n";
}

int WriteBrisvelReport(const std::filesystem::path& path, const RunLogEntry& entry,
                       const std::filesystem::path& toolFolder) {
    std::string text = BrisvelReportBlock(entry);
    const std::filesystem::path rdtPath =
        toolFolder / "RDT File" / FormatText("Port%d_RDT_Brisvel.txt", entry.PortIndex);
    auto rdt = ReadTextFileIfPresent(rdtPath, kMaxAppendedTextBytes);
    // Two levels have to hold: the read itself succeeded, and it found a file. Failing either one
    // drops the attachment but not the block.
    const bool rdtFound = rdt && rdt->has_value();
    if (rdtFound) text += **rdt;
    if (!AppendResultFile(path, text)) return 0;
    return rdtFound ? 1 : 0;
}

int WriteQenReport(const std::filesystem::path& path, const RunLogEntry& entry,
                   const std::filesystem::path& tracePath) {
    std::string text = QenReportBlock(entry);
    if (!tracePath.empty()) {
        auto trace = ReadTextFileIfPresent(tracePath, kMaxAppendedTextBytes);
        if (trace && trace->has_value()) {
            for (std::string_view line : LinesKeepingEnds(**trace)) {
                if (!IsIdentityOrEmptyLine(line)) text.append(line);
            }
        }
    }
    // Unlike the Brisvel writer, the result depends on the append alone; a trace that could not be
    // read does not turn it into 0.
    return AppendResultFile(path, text) ? 1 : 0;
}

}  // namespace fabtool::engine
