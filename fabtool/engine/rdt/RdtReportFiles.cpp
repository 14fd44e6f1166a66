/*
 * Picks the file an RDT report belongs in, has its text built and writes it as one atomic
 * replacement. The page route saves an already formatted page under the drive's serial; the worker
 * route first chooses a path from the options and decodes the record only when there is one. Both
 * writers report failure through their bool result alone.
 */
#include "RdtReportFiles.h"

#include <system_error>

#include "GenericHelpers.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool {
namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    return platform::WriteFileAtomic(path, std::string_view(text)).ok();
}

}  // namespace

std::string RdtSerialForFileName(std::string_view serial) {
    serial = serial.substr(0, 20);
    // find gives npos when there is no zero, and min then keeps the whole length. A serial of AB12
    // followed by zero padding becomes AB12.
    serial = serial.substr(0, std::min(serial.size(), serial.find('\0')));
    return ::SafeFileNamePart(serial);
}

std::filesystem::path RdtPageReportPath(const std::filesystem::path& toolFolder, std::string_view serial) {
    return platform::HostPath(toolFolder, "RDT File") / (RdtSerialForFileName(serial) + "_RDT.txt");
}

std::optional<std::filesystem::path> RdtWorkerReportPath(const std::filesystem::path& toolFolder,
                                                         const RdtWorkerReportOptions& options, int portIndex,
                                                         std::string_view serial) {
    const std::filesystem::path rdtFolder = platform::HostPath(toolFolder, "RDT File");
    // The order of these tests is the precedence: with several options on, the first one decides
    // the file and the others have no say in the path.
    if (options.saveBrisvelLog) return rdtFolder / ("Port" + std::to_string(portIndex) + "_RDT_Brisvel.txt");
    if (options.enabledPemuLog) return rdtFolder / ("Port" + std::to_string(portIndex) + "_RDT_Pemu.txt");
    if (options.saveOqunLog) {
        const std::filesystem::path folder = platform::HostPath(toolFolder, options.rdtLogPath);
        // The error_code overload keeps is_directory from throwing on an unreadable path; such a
        // path counts as no folder, and the caller then writes nothing.
        std::error_code ec;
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
    // The Pemu flag shapes the text whichever path was chosen, so with saveBrisvelLog also on, the
    // Brisvel file leaves out the flash part line too.
    return WriteText(*path, RdtWorkerReportText(DecodeRdtRecord(record), flashPartName, options.enabledPemuLog));
}

}  // namespace fabtool
