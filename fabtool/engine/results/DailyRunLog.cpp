#include "results/DailyRunLog.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "results/CustomerReports.h"
#include "results/ResultLog.h"
#include "results/TextFormat.h"

namespace fabtool::engine {

DailyRunLog::DailyRunLog(std::filesystem::path toolFolder) : toolFolder_(std::move(toolFolder)) {}

std::filesystem::path DailyRunLog::BrisvelFolder() const { return toolFolder_ / "Log File"; }

std::filesystem::path DailyRunLog::QenFolder() const { return toolFolder_ / "Log File_QEN"; }

void DailyRunLog::Open() {
    logDate_ = platform::CurrentClock().Now();
    logPath_ = BrisvelFolder() / FormatText("%04d%02d%02d_000.txt", logDate_.year, logDate_.month, logDate_.day);
    std::error_code ec;
    std::filesystem::create_directories(BrisvelFolder(), ec);
    std::filesystem::create_directories(QenFolder(), ec);
    runNumber_ = 0;
    ScanResultLogNumber(logPath_, runNumber_);
}

// The whole date is compared: a month later on the same day number is another day, and its rows
// belong in that day's log, not in last month's.
bool DailyRunLog::DayChanged(const platform::LocalTime& now) const {
    return now.day != logDate_.day || now.month != logDate_.month || now.year != logDate_.year;
}

int DailyRunLog::AppendRunLog(RunLogEntry& entry, const settings::SYSTEM_INI& options,
                              const std::filesystem::path& tracePath) {
    const platform::LocalTime now = platform::CurrentClock().Now();
    if (logPath_.empty() || DayChanged(now)) Open();
    entry.RunNumber = ++runNumber_;
    const std::filesystem::path path = options.SaveBrisvelLog != 0 ? CustomerReportPath(BrisvelFolder(), entry.LogName, now)
                                       : options.SaveQENLog != 0   ? CustomerReportPath(QenFolder(), entry.LogName, now)
                                                                   : logPath_;
    // Whether the writer added to the file is read from the file itself: a Brisvel report
    // written without its RDT block answers 0 all the same.
    const auto sizeOf = [&path] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    const std::uintmax_t before = sizeOf();
    int result = 0;
    if (options.SaveBrisvelLog != 0) result = WriteBrisvelReport(path, entry, toolFolder_);
    else if (options.SaveQENLog != 0) result = WriteQenReport(path, entry, tracePath);
    else result = WriteResultLogRow(path, entry, options);
    if (sizeOf() > before && std::find(written_.begin(), written_.end(), path) == written_.end()) written_.push_back(path);
    return result;
}

bool RunLogEnabled(const settings::SYSTEM_INI& options) {
    return options.SaveLogFile != 0 || options.SaveBrisvelLog != 0;
}

}  // namespace fabtool::engine
