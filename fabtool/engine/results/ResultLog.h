#pragma once
// The daily result log: a tab-separated table, one header line and one row per finished port,
// each row with the day's running number. Operators' scripts read it by column position, so
// every field keeps its width and its spaces.
#include <filesystem>

#include "SystemIni.h"
#include "results/RunLogEntry.h"

namespace fabtool::engine {

// Which optional columns the header and the rows carry.
struct ResultLogColumns {
    bool ppid = false;        // EnablePPID, outside EditLightSwitch
    bool guid = false;        // ShowGUID, outside EditLightSwitch
    bool msidPsid = false;    // ShowSupportPSID, outside EditLightSwitch
    bool formatCheck = false; // FormatEnable
};
ResultLogColumns ResultLogColumnsOf(const settings::SYSTEM_INI& options);

std::string ResultLogHeaderLine(const ResultLogColumns& columns);
std::string ResultLogRowLine(const RunLogEntry& entry, const ResultLogColumns& columns);

// 1 when the log already exists; else 0, after starting a new log with the header line (no
// header in the SaveBrisvelLog and SaveQENLog modes, whose files are reports).
int WriteResultLogHeader(const std::filesystem::path& path, const settings::SYSTEM_INI& options);

// Appends the port's row (after the header of a new log); 1 written, 0 not.
int WriteResultLogRow(const std::filesystem::path& path, const RunLogEntry& entry,
                      const settings::SYSTEM_INI& options);

// The highest running number among the rows below the header of an existing log; the counter
// is left alone for a missing one. An existing log that cannot be read shows "Cannot open %s".
void ScanResultLogNumber(const std::filesystem::path& path, int& counter);

}  // namespace fabtool::engine
