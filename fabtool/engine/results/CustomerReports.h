#pragma once
// The two per-device customer reports that replace the daily log row when System.ini asks for
// them: the Brisvel report (SaveBrisvelLog) with the port's RDT text appended, and the QEN
// report (SaveQENLog) with the port's trace log appended. Each file is named after the drive's
// serial and the day, so a drive tested twice on one day gets two blocks in one file.
#include <filesystem>
#include <string_view>

#include "platform/Clock.h"
#include "results/RunLogEntry.h"

namespace fabtool::engine {

// "<folder>/<serial>-<yyyymmdd>.txt", the serial made a safe file-name part.
std::filesystem::path CustomerReportPath(const std::filesystem::path& folder, std::string_view serial,
                                         const platform::LocalTime& day);

std::string BrisvelReportBlock(const RunLogEntry& entry);
std::string QenReportBlock(const RunLogEntry& entry);

// 1 written; 0 when the report cannot be written, or (Brisvel) when the port's
// "RDT File/Port<n>_RDT_Brisvel.txt" is missing, in which case the block is written without it.
int WriteBrisvelReport(const std::filesystem::path& path, const RunLogEntry& entry,
                       const std::filesystem::path& toolFolder);
// The trace log is copied without the lines that carry the drive's identities and without
// empty lines; a missing trace log leaves the block alone.
int WriteQenReport(const std::filesystem::path& path, const RunLogEntry& entry,
                   const std::filesystem::path& tracePath);

}  // namespace fabtool::engine
