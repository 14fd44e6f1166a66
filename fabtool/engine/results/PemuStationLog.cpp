/*
 * Writes one text log per finished port for the station. The text is put together in memory, from
 * the port's data, the RDT verdict and, if present, the port's RDT report file, and then written
 * in one atomic step, so a failed save leaves no half-written log. The caller gets the path or the
 * error.
 */
#include "results/PemuStationLog.h"

#include <algorithm>

#include "GenericHelpers.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/MessageService.h"
#include "results/ResultFiles.h"
#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

// The RDT report is a page of text; a file far larger is not a report.
constexpr std::size_t kMaxRdtReportBytes = 16u * 1024 * 1024;

std::string RdtResultLine(const PemuStationLogInput& in) {
    const auto& rdt = in.RdtResultCopy;
    // The size is tested before the tag and the error bytes are read. Without option 3, the length
    // or the "RDT@" tag, the result is left blank instead of being called a pass.
    if (in.PretestOptionIndex == 3 && rdt.size() >= 12 && std::equal(rdt.begin(), rdt.begin() + 4, "RDT@")) {
        // Low byte first: bytes 0x00 and 0x01 give 0x0100, which is not 0 and so a fail.
        const unsigned error = rdt[10] | (rdt[11] << 8);
        return error != 0 ? "RDT result=Fail\r\n" : "RDT result=Pass\r\n";
    }
    return "RDT result=\r\n";
}

// The report is copied as read, in reads of at most 511 characters that end at a line feed;
// behind each read that holds the temperature line comes the firmware version of the RDT run.
std::string RdtReportPart(std::string_view report, const std::string& driveInfoId) {
    std::string out;
    while (!report.empty()) {
        const std::size_t lineEnd = report.find('\n');
        // The line feed counts as part of the piece. A 600-character line is taken as 511 and then
        // 89 characters, and each piece has at least one, so the loop ends.
        const std::size_t length = std::min<std::size_t>(lineEnd == std::string_view::npos ? report.size() : lineEnd + 1, 511);
        std::string_view piece = report.substr(0, length);
        report.remove_prefix(length);
        out.append(piece);
        if (piece.find("Highest Recoreded Temperature") != std::string_view::npos) {
            out += FormatText("RDT Firmware Version = %s\r\n", driveInfoId.c_str());
        }
    }
    return out;
}

}  // namespace

platform::Expected<std::filesystem::path> SavePemuStationLog(const PemuStationLogInput& in,
                                                             const PemuStationLogPlace& place) {
    // The clock is read once, so the file name and the Time line agree.
    const platform::LocalTime now = platform::CurrentClock().Now();
    const bool passed = PortPassed(in.Outcome, in.SubCode);
    const std::string logName = FieldText(in.LogName, 20);

    std::string folder = place.logFolder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // The file name is appended as plain text and needs the slash; an empty folder stays empty and
    // gives a relative path.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    CreateFolderPath(folder);
    const std::filesystem::path path =
        folder + FormatText("%04d%02d%02d_%02d%02d%02d_%s.txt", now.year, now.month, now.day, now.hour,
                            now.minute, now.second, SafeFileNamePart(logName).c_str());

    std::string text = "[LogData]\r\nBusType=NVMe\r\n";
    text += FormatText("OldSN=%s\r\n", FieldText(in.DeviceSerial, 20).c_str());
    // Only a passed port reports a new serial; after a failure the field stays empty.
    text += FormatText("NewSN=%s\r\n", passed ? logName.c_str() : "");
    text += FormatText("Time=%04d-%02d-%02d %02d:%02d:%02d\r\n", now.year, now.month, now.day, now.hour, now.minute,
                       now.second);
    text += passed ? "Result=Pass\r\n" : "Result=NG\r\n";
    text += passed ? std::string("ErrorDesc=\r\n") : FormatText("ErrorDesc=%s\r\n", in.FinalResultText.c_str());
    text += RdtResultLine(in);
    text += FormatText("Station=%s\r\n", place.station.c_str());

    const std::filesystem::path reportPath =
        place.toolFolder / "RDT File" / FormatText("Port%d_RDT_Pemu.txt", in.PortIndex);
    auto report = ReadTextFileIfPresent(reportPath, kMaxRdtReportBytes);
    // Both a failed read and an absent report leave the section out, and the log is still saved.
    if (report && report->has_value()) text += RdtReportPart(**report, FieldText(in.DriveInfoId, 8));

    auto written = platform::WriteFileAtomic(path, std::string_view(text));
    if (!written) {
        platform::ShowMessage("Pemu log file save fail !!", "Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error);
        return platform::MakeError(written.error());
    }
    return path;
}

}  // namespace fabtool::engine
