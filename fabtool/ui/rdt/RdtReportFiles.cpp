/*
 * Chooses where an RDT report goes and writes its text there. The page's report is named by the
 * serial under "RDT File", while the worker's path depends on its options; both clean the serial
 * the same way and write through one atomic file writer. An empty record, or no usable path, ends
 * the worker's report before anything is written.
 */
#include "RdtReportFiles.h"

#include <system_error>

#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool {
namespace {

// Local stand-in for the program's shared safe file-name helper: a serial read from a drive
// must never climb out of its folder or name a device. Separators, "..", ':' and control
// characters become '_'; everything else, trailing spaces included, is kept.
std::string SafeFileNamePart(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) c = '_';
    }
    // The replacement has the same length, so the search can go on from the same position: "a...b"
    // becomes "a__.b", and a single dot stays.
    for (std::size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at))
        safe.replace(at, 2, "__");
    return safe;
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    return platform::WriteFileAtomic(path, std::string_view(text)).ok();
}

}  // namespace

std::string RdtSerialForFileName(std::string_view serial) {
    serial = serial.substr(0, 20);
    // The cut at the first zero must come before the cleaning, which would turn the zero into '_':
    // the bytes "AB", zero, "CD" give "AB", not "AB_CD".
    serial = serial.substr(0, std::min(serial.size(), serial.find('\0')));
    return SafeFileNamePart(serial);
}

std::filesystem::path RdtPageReportPath(const std::filesystem::path& toolFolder, std::string_view serial) {
    return platform::HostPath(toolFolder, "RDT File") / (RdtSerialForFileName(serial) + "_RDT.txt");
}

std::optional<std::filesystem::path> RdtWorkerReportPath(const std::filesystem::path& toolFolder,
                                                         const RdtWorkerReportOptions& options, int portIndex,
                                                         std::string_view serial) {
    const std::filesystem::path rdtFolder = platform::HostPath(toolFolder, "RDT File");
    // When several options are set, the first of these checks wins. The two names built from the
    // port index ignore the serial, so the next drive on that port gets the same path.
    if (options.saveBrisvelLog) return rdtFolder / ("Port" + std::to_string(portIndex) + "_RDT_Brisvel.txt");
    if (options.enabledPemuLog) return rdtFolder / ("Port" + std::to_string(portIndex) + "_RDT_Pemu.txt");
    if (options.saveOqunLog) {
        const std::filesystem::path folder = platform::HostPath(toolFolder, options.rdtLogPath);
        std::error_code ec;
        // This folder must exist already. The error_code overload makes a failed lookup count as
        // no folder instead of throwing.
        if (options.rdtLogPath.empty() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
        return folder / (RdtSerialForFileName(serial) + ".txt");
    }
    return rdtFolder / (RdtSerialForFileName(serial) + "_RDT.txt");
}

bool SaveRdtReportText(const std::filesystem::path& toolFolder, std::string_view serial, const RdtPageView& page) {
    return WriteText(RdtPageReportPath(toolFolder, serial), RdtPageReportText(page));
}

bool WriteRdtReport(const std::filesystem::path& toolFolder, const RdtWorkerReportOptions& options, int portIndex,
                    std::string_view serial, std::span<const std::uint8_t> record,
                    std::optional<std::string_view> flashPartName) {
    if (record.empty()) return false;
    const auto path = RdtWorkerReportPath(toolFolder, options, portIndex, serial);
    if (!path) return false;
    return WriteText(*path, RdtWorkerReportText(DecodeRdtRecord(record), flashPartName, options.enabledPemuLog));
}

}  // namespace fabtool
