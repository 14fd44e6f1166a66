#pragma once
// Where the RDT report files go and their writing. Files are replaced whole (temporary file and
// rename), so a report is never left cut; a report that cannot be written is skipped without a
// message, as the run or the page must go on.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "RdtTexts.h"

namespace fabtool {

struct RdtWorkerReportOptions {
    bool saveBrisvelLog = false;  // [OPTION] SaveBrisvelLog
    bool enabledPemuLog = false;  // [FUNCTION] EnabledPemuLog
    bool saveOqunLog = false;     // [OPTION] SaveOqunLog
    std::string rdtLogPath;       // [TESTPROCEDURE] RDTLogPath, the Oqun variant's folder
};

// A drive serial (at most 20 characters, up to its first zero) as it may stand in a file name.
std::string RdtSerialForFileName(std::string_view serial);

// "RDT File\<serial>_RDT.txt" under the tool folder.
std::filesystem::path RdtPageReportPath(const std::filesystem::path& toolFolder, std::string_view serial);
// The worker's file by the first option that holds; empty for the Oqun variant when its folder
// does not exist (it is not created).
std::optional<std::filesystem::path> RdtWorkerReportPath(const std::filesystem::path& toolFolder,
                                                         const RdtWorkerReportOptions& options, int portIndex,
                                                         std::string_view serial);

bool SaveRdtReportText(const std::filesystem::path& toolFolder, std::string_view serial, const RdtPageView& page);
// Writes nothing for an empty record.
bool WriteRdtReport(const std::filesystem::path& toolFolder, const RdtWorkerReportOptions& options, int portIndex,
                    std::string_view serial, std::span<const std::uint8_t> record,
                    std::optional<std::string_view> flashPartName);

}  // namespace fabtool
