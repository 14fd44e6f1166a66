#pragma once
// The day's run log and its running number, process-wide and kept by the UI thread's finish
// handling: it opens the day's log at start-up and again at the first run of a new day, numbers
// each appended row and picks the writer the options ask for.
#include <filesystem>
#include <vector>

#include "SystemIni.h"
#include "platform/Clock.h"
#include "results/RunLogEntry.h"

namespace fabtool::engine {

class DailyRunLog {
public:
    explicit DailyRunLog(std::filesystem::path toolFolder);

    // OpenDailyRunLog: "Log File/<yyyymmdd>_000.txt" of today, the QEN folder created when
    // missing, the running number restored from the rows already in the log.
    void Open();

    // AppendRunLog: reopens the log when the day of the month changed, gives the entry the next
    // running number and writes the Brisvel report, the QEN report (with the trace log) or the
    // daily log row. Returns the writer's result.
    int AppendRunLog(RunLogEntry& entry, const settings::SYSTEM_INI& options,
                     const std::filesystem::path& tracePath = {});

    const std::filesystem::path& LogPath() const { return logPath_; }
    // The files AppendRunLog added rows to since ForgetWrittenFiles, each once, in the order
    // first written (the "/s" summary names them).
    const std::vector<std::filesystem::path>& WrittenFiles() const { return written_; }
    void ForgetWrittenFiles() { written_.clear(); }
    std::filesystem::path BrisvelFolder() const;
    std::filesystem::path QenFolder() const;
    int RunNumber() const { return runNumber_; }

private:
    bool DayChanged(const platform::LocalTime& now) const;

    std::filesystem::path toolFolder_;
    std::filesystem::path logPath_;
    platform::LocalTime logDate_;
    int runNumber_ = 0;
    std::vector<std::filesystem::path> written_;
};

// The finish handling writes run logs only with SaveLogFile or SaveBrisvelLog on.
bool RunLogEnabled(const settings::SYSTEM_INI& options);

}  // namespace fabtool::engine
