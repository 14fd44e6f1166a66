// The unattended run as the line starts it: "VX4810QT_FabTool /s Demo.ini" offscreen on the
// twelve simulated drives, in a copy of the built tool folder (with the System.ini it ships) and
// a drive state of its own. Every port passes, the day's log gets a passing row per port, each
// drive its pass marker and, at the driver's debug level, its command log; "Default.ini" becomes
// the current configuration and the program exits 0. A second run on the same drives, one of
// which now reports another flash ID, leaves that drive out, numbers its rows after the first
// run's and exits 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ConfigList.h"
#include "platform/IniFile.h"
#include "DailyLogRows.h"
#include "ProgramRun.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;

using fabtest::ProgramRun;
using fabtest::RunProgram;
using fabtest::Shell;

int PassLines(const std::string& output) {
    int passes = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        passes += line.rfind("Port", 0) == 0 && line.find(" PASS: ") != std::string::npos ? 1 : 0;
    return passes;
}

using fabtest::DailyLogRows;

TEST(UnattendedRun, DemoProductPassesOnTwelveSimulatedDrivesAndTheSecondRunContinuesTheNumbering) {
    const fs::path root = fs::path(::testing::TempDir()) / ("unattended_run_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    const fs::path state = root / "state";
    fs::create_directories(state);
    fabtest::CopyToolFolder(tool);
    {
        platform::IniFile system(tool / "System.ini");
        ASSERT_EQ(system.ReadString("OPTION", "SaveLogFile", ""), "1") << "the shipped System.ini keeps run logs";
        ASSERT_TRUE(system.WriteInteger("OPTION", "SaveSNIni", 1).ok());
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "ENLINUXDEBUG", 1).ok());
    }
    // A product named "Default" beside the demo: the name the run stores must select it.
    fs::copy_file(tool / "Config" / "Demo.ini", tool / "Config" / "Default.ini");

    const ProgramRun first = RunProgram(tool, state);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    int passLines = 0;
    fs::path log;
    std::istringstream lines(first.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Port", 0) == 0 && line.find(" PASS: ") != std::string::npos) ++passLines;
        if (line.rfind("Run log: ", 0) == 0) log = line.substr(9);
    }
    EXPECT_EQ(passLines, 12) << first.output;
    ASSERT_FALSE(log.empty()) << first.output;
    auto rows = DailyLogRows(log);
    ASSERT_EQ(rows.size(), 12u) << log;
    for (const auto& [number, row] : rows) EXPECT_NE(row.find("\tPass"), std::string::npos) << row;
    EXPECT_EQ(rows.begin()->first, 1);
    EXPECT_EQ(rows.rbegin()->first, 12);

    int markers = 0;
    for (const auto& entry : fs::directory_iterator(tool))
        markers += entry.path().filename().string().ends_with("_PASS.ini") ? 1 : 0;
    EXPECT_EQ(markers, 12);
    EXPECT_TRUE(fs::exists(tool / "File For Linux Tool" / "MicroCode.bin"));
    platform::IniFile system(tool / "System.ini");
    EXPECT_EQ(system.ReadString("INITIAL", "IniName", ""), "Default");
    const auto listed = fabtool::settings::ListConfigurations(tool);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_GE(listed->selected, 0);
    EXPECT_EQ(listed->names[static_cast<std::size_t>(listed->selected)], "Default");
    EXPECT_FALSE(listed->iniNameWritten);

    // Each port's command log, written by its drive's command trace.
    std::map<std::string, std::uintmax_t> commandLogs;
    for (const auto& entry : fs::directory_iterator(tool / "Log File")) {
        const std::string name = entry.path().filename().string();
        if (name.find("_CMD_") != std::string::npos) commandLogs[name.substr(0, name.find("_CMD_"))] += entry.file_size();
    }
    ASSERT_EQ(commandLogs.size(), 12u);
    for (const auto& [port, bytes] : commandLogs) EXPECT_GT(bytes, 0u) << port;

    // Drive 12 now answers with another flash ID on its first CE.
    {
        platform::IniFile simulation(tool / "Simulation.ini");
        ASSERT_TRUE(simulation.WriteString("Drive12", "FlashIdMismatchCes", "0:0").ok());
    }
    const ProgramRun second = RunProgram(tool, state);
    passLines = 0;
    bool port12Failed = false;
    std::istringstream secondLines(second.output);
    for (std::string line; std::getline(secondLines, line);) {
        if (line.rfind("Port", 0) == 0 && line.find(" PASS: ") != std::string::npos) ++passLines;
        if (line.rfind("Port12 ", 0) == 0) {
            EXPECT_EQ(line.rfind("Port12 FAIL: not started", 0), 0u) << "the drive with another flash is not run: " << line;
            port12Failed = true;
        }
    }
    EXPECT_EQ(passLines, 11) << second.output;
    EXPECT_TRUE(port12Failed) << second.output;
    // Eleven passes of twelve selected ports are no pass for the line.
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("Result: FAIL (exit 1)"), std::string::npos) << second.output;
    rows = DailyLogRows(log);
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows.rbegin()->first, 23);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The tool folder reaches the line as a folder: copied anywhere, every binary in it finds the
// project's libraries relative to itself, never through the folder it was built in.
TEST(UnattendedRun, ACopiedToolFolderRunsOnItsOwnLibraries) {
    const fs::path root = fs::path(::testing::TempDir()) / ("copied_tool_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "elsewhere" / "tool";
    const fs::path state = root / "state";
    fs::create_directories(state);
    fabtest::CopyToolFolder(tool);

    std::vector<fs::path> binaries = {tool / "VX4810QT_FabTool", tool / "FabpretestDll" / "Fabprobe.dll",
                                      tool / "FabpretestDll" / "VX4807QTDLL.dll"};
    if (fs::exists(tool / "Kestrup")) binaries.push_back(tool / "Kestrup");
    std::set<std::string> ours;
    for (const auto& entry : fs::directory_iterator(tool / "lib")) {
        binaries.push_back(entry.path());
        ours.insert(entry.path().filename().string());
    }
    ASSERT_FALSE(ours.empty());
    const std::string toolText = fs::weakly_canonical(tool).string() + "/";
    for (const auto& binary : binaries) {
        SCOPED_TRACE(binary.string());
        const ProgramRun dynamic = Shell("readelf -d '" + binary.string() + "' 2>&1");
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output;
        std::istringstream lines(dynamic.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
            const auto open = line.find('['), close = line.rfind(']');
            ASSERT_NE(open, std::string::npos) << line;
            std::istringstream paths(line.substr(open + 1, close - open - 1));
            for (std::string path; std::getline(paths, path, ':');)
                EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << "an absolute search path: " << line;
        }
        // Each of the project's libraries it needs resolves inside the copy.
        const ProgramRun linked = Shell("env -u LD_LIBRARY_PATH ldd '" + binary.string() + "' 2>&1");
        ASSERT_EQ(linked.exitCode, 0) << linked.output;
        std::istringstream needs(linked.output);
        for (std::string line; std::getline(needs, line);) {
            std::istringstream fields(line);
            std::string name, arrow, path;
            fields >> name >> arrow >> path;
            if (!ours.count(name)) continue;
            EXPECT_EQ(arrow, "=>") << line;
            EXPECT_EQ(fs::weakly_canonical(path).string().rfind(toolText, 0), 0u) << line;
        }
    }

    const ProgramRun run = RunProgram(tool, state);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PassLines(run.output), 12) << run.output;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// An unattended run that cannot begin never ends with the code of a pass.
// The day's log as a crash leaves it: its last row torn (no line break), and then a run killed
// while its drives work. The next run appends its rows after the torn line, each on its own line
// and numbered on from the highest number already in the log; nothing already written changes.
TEST(UnattendedRun, ALogEndingInATornRowAndAKilledRunLeaveTheNextRunsLogWholeAndNumbered) {
    const fs::path root = fs::path(::testing::TempDir()) / ("unattended_run_torn_log_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    const fs::path state = root / "state";
    fs::create_directories(state);
    fabtest::CopyToolFolder(tool);
    fs::create_directories(tool / "Log File");
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d_000.txt", &today);
    const fs::path log = tool / "Log File" / name;

    // A header and two whole rows from earlier in the day, then row 3 cut off in its fourth column.
    const std::string header = "  No.    \tPort.        \tStartTime              \tEndTime            \tSerialNumber     "
                               "\tOriginal Bad     \tPretest Bad      \tSLC tProg    \tTLC tProg   \tTLC tProg2  \tPretest     "
                               "\tDL_ISP   \tCheckISP   \tCopyCompare   \tClearCC   \tQcCheck   \tResult  \n";
    const std::string before = header + "000001  \t000000  \tearlier row\tPass\n" +
                               "000002  \t000001  \tearlier row\tPass\n" + "000003  \t000002  \t2026/12/18 08:";
    std::ofstream(log, std::ios::binary) << before;

    // A run killed while its drives work writes no row.
    const fs::path timeline = root / "timeline.txt";
    const ProgramRun killed = Shell("cd '" + tool.string() + "' && (env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen " +
                                    "FAB_SIMULATION_STATE='" + state.string() + "' FAB_RUN_TIMELINE='" + timeline.string() +
                                    "' ./VX4810QT_FabTool /s Demo.ini >/dev/null 2>&1 & pid=$!; " +
                                    "for i in $(seq 1 600); do grep -q 'flow begins' '" + timeline.string() +
                                    "' 2>/dev/null && break; sleep 0.1; done; sleep 1; kill -9 $pid; wait $pid; echo killed $?)");
    EXPECT_NE(killed.output.find("killed 137"), std::string::npos) << killed.output;

    const ProgramRun next = RunProgram(tool, state);
    ASSERT_EQ(next.exitCode, 0) << next.output;
    std::ifstream in(log, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(after.rfind(before, 0), 0u) << "what the log held stays as it was:\n" << after;
    ASSERT_EQ(after[before.size()], '\n') << "the torn row is ended before the next row";
    ASSERT_EQ(after.back(), '\n');
    const auto tabs = [](const std::string& line) { return std::count(line.begin(), line.end(), '\t'); };
    std::istringstream rows(after.substr(before.size() + 1));
    int expected = 4;
    for (std::string line; std::getline(rows, line); ++expected) {
        EXPECT_EQ(std::stoi(line.substr(0, 6)), expected) << line;
        EXPECT_EQ(tabs(line), tabs(header)) << "one row a line: " << line;
        EXPECT_NE(line.find("\tPass"), std::string::npos) << line;
    }
    EXPECT_EQ(expected, 4 + 12) << after;
    auto numbered = DailyLogRows(log);
    EXPECT_EQ(numbered.size(), 3u + 12u);
    EXPECT_EQ(numbered.rbegin()->first, 15);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

TEST(UnattendedRun, EndsWithAFailureCodeWhenTheRunCannotBegin) {
    const fs::path root = fs::path(::testing::TempDir()) / ("unattended_run_cannot_begin_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    const fs::path state = root / "state";
    fs::create_directories(state);
    fabtest::CopyToolFolder(tool);

    const ProgramRun missing = RunProgram(tool, state, "/s Missing.ini");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("There is no Missing.ini file"), std::string::npos) << missing.output;

    // A station without drives: nothing can be selected.
    std::ofstream(tool / "Simulation.ini", std::ios::trunc) << "[Simulation]\nStateFolder=SimState\n";
    const ProgramRun empty = RunProgram(tool, state);
    EXPECT_EQ(empty.exitCode, 1) << empty.output;
    EXPECT_NE(empty.output.find("There is no device!It will close AP!"), std::string::npos) << empty.output;
    EXPECT_EQ(empty.output.find(" PASS: "), std::string::npos) << empty.output;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The special runs System.ini can ask for (each with the option that offers its box), each on
// fresh drives: the workers pick the run's own flow, not the whole MP run. Clear SMART needs a
// drive on its ISP, so on fresh drives it fails in its own step; the dump and the same-grade check
// are the pretest's steps and end the run there.
TEST(UnattendedRun, SpecialRunsFromSystemIniRunTheirOwnFlow) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, int>> keys;
        const char* portText;
    };
    const Case cases[] = {
        {"clear_smart", {{"FUNCTION", "ENABLECLEARSMARTFEATURE", 1}, {"OPTION", "DoClearSmart", 1}},
         "Clear Smart Fail"},
        {"dump", {{"OPTION", "ShowDumpSysBlock", 1}, {"FUNCTION", "DoDumpSysBlock", 1}},
         " PASS: Dump system block complete"},
        {"same_grade", {{"OPTION", "ShowOnlyCheckB1xMix", 1}, {"FUNCTION", "OnlyCheckB1xSameGrade", 1}},
         " PASS: Check B1x Same Grade Pass!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = fs::path(::testing::TempDir()) / (std::string("special_run_") + c.name + "_" +
                                                                std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path tool = root / "tool";
        const fs::path state = root / "state";
        fs::create_directories(state);
        fabtest::CopyToolFolder(tool);
        {
            platform::IniFile system(tool / "System.ini");
            for (const auto& [section, key, value] : c.keys) ASSERT_TRUE(system.WriteInteger(section, key, value).ok());
        }
        const ProgramRun run = RunProgram(tool, state);
        int ports = 0;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Port", 0) == 0) {
                ++ports;
                EXPECT_NE(line.find(c.portText), std::string::npos) << line;
            }
        EXPECT_EQ(ports, 12) << run.output;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

}  // namespace
