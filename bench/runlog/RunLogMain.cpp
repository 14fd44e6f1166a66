// A station's day of run-log rows: 5,000 rows appended to one daily log through the finish's own
// writer (DailyRunLog::AppendRunLog), each timed. A row is one write and one fsync whatever the
// log already holds, so the last rows cost what the first did.
//   runlog_bench            5,000 rows; exit 1 when the last rows cost more than 2 x the first
//   runlog_bench <rows>     another count
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SystemIni.h"
#include "TempDir.h"
#include "results/DailyRunLog.h"

namespace {

namespace fe = fabtool::engine;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

fe::RunLogEntry Entry(int port) {
    fe::RunLogEntry e;
    e.PortIndex = port;
    e.StartTime = platform::LocalTime{2026, 12, 18, 8, 0, 0};
    e.EndTime = platform::LocalTime{2026, 12, 18, 8, 0, 17};
    e.LogName = "SN2026000001";
    e.Outcome = fe::FlowOutcome::Passed;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(200, std::atoi(argv[1])) : 5000;
    TempDir folder;
    fe::DailyRunLog log(folder.path());
    fabtool::settings::SYSTEM_INI options;
    options.SaveLogFile = 1;
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        fe::RunLogEntry entry = Entry(row % 12);
        const auto began = std::chrono::steady_clock::now();
        if (log.AppendRunLog(entry, options) != 1) {
            std::fprintf(stderr, "runlog_bench: row %d was not written to %s\n", row + 1, log.LogPath().c_str());
            return 2;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    // One row's fsync varies with the disk; the first and last hundred rows' medians say what a
    // row costs at the start and at the end of the day.
    const std::size_t window = 100;
    const double first = Median({ms.begin(), ms.begin() + window});
    const double last = Median({ms.end() - window, ms.end()});
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(log.LogPath(), ec);
    std::printf("runlog %d rows (%llu bytes): row 1 %.3f ms, row %d %.3f ms; median of rows 1-%zu %.3f ms, of rows %zu-%d "
                "%.3f ms: the last cost %.2f x the first (target <= 2 x: %s)\n",
                rows, static_cast<unsigned long long>(bytes), ms.front(), rows, ms.back(), window, first,
                static_cast<std::size_t>(rows) - window + 1, rows, last, first > 0 ? last / first : 0.0,
                last <= 2 * first ? "met" : "MISSED");
    return last <= 2 * first ? 0 : 1;
}
