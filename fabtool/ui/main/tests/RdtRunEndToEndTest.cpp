// The RDT record's judgements and reports in the unattended "/s Demo.ini" run on the twelve
// simulated drives, each of which comes from its RDT burn-in: the program-time check (passing
// with no sorting limit, failing the one drive slower than the limit), and the worker's RDT
// report under the name the options choose, its Pemu variant ending the port's station log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;
using fabtest::ProgramRun;
using fabtest::RunProgram;

struct Station {
    fs::path root, tool, state;
    explicit Station(const std::string& name) {
        root = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        tool = root / "tool";
        state = root / "state";
        fs::create_directories(state);
        fabtest::CopyToolFolder(tool);
    }
    ~Station() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void System(const char* section, const char* key, int value) const {
        ASSERT_TRUE(platform::IniFile(tool / "System.ini").WriteInteger(section, key, value).ok());
    }
    void Demo(const char* key, int value) const {
        ASSERT_TRUE(platform::IniFile(tool / "Config" / "Demo.ini").WriteInteger("TESTPROCEDURE", key, value).ok());
    }
    void Drive(int drive, const char* key, const std::string& value) const {
        ASSERT_TRUE(platform::IniFile(tool / "Simulation.ini").WriteString("Drive" + std::to_string(drive), key, value).ok());
    }
    // The program-time check asked for, with the sorting checks shown.
    void CheckProgramTimes() const {
        System("OPTION", "ShowCheckTProg", 1);
        System("OPTION", "ShowSlcTProgSorting", 1);
        System("OPTION", "ShowTlcTProgSorting", 1);
        Demo("CheckRDTResult", 1);
        Demo("CheckTProg", 1);
    }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The serial a simulated drive reports: its 12 characters padded with spaces to the 20 of the
// identify data, which stay in the report's name.
std::string DriveSerial(int drive) {
    char text[32];
    std::snprintf(text, sizeof text, "SIM%09d        ", drive);
    return text;
}

TEST(RdtRunChecks, ProgramTimesPassWithoutASortingLimitAndFailOnlyTheDriveSlowerThanTheLimit) {
    {
        // Without KeepRDTResult as well: the check reads the record and frees its save blocks.
        Station station("rdt_tprog_no_sorting");
        station.CheckProgramTimes();
        station.Demo("KeepRDTResult", 0);
        const ProgramRun run = RunProgram(station.tool, station.state);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto lines = run.PortLines();
        ASSERT_EQ(lines.size(), 12u) << run.output;
        for (const std::string& line : lines) {
            EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
            EXPECT_EQ(line.find("tProg"), std::string::npos) << line;
        }
    }
    // The SLC sorting check with a limit of 300: drive 5 measured 340, the others keep the
    // default 210. The TLC check's limit lies above every drive's time.
    Station station("rdt_tprog_sorting");
    station.CheckProgramTimes();
    station.Demo("SlcTProgSorting", 1);
    station.Demo("SLCTProgTime", 300);
    station.Demo("TlcTProgSorting", 1);
    station.Demo("TLCTProgTime", 2000);
    station.Drive(5, "RdtSlcTProg", "340");
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (std::size_t port = 0; port < lines.size(); ++port) {
        SCOPED_TRACE(lines[port]);
        if (port == 4) {
            EXPECT_EQ(lines[port].rfind("Port05 FAIL: ", 0), 0u);
            EXPECT_NE(lines[port].find("(41)RDT Check SLC tProg Fail"), std::string::npos);
        } else {
            EXPECT_NE(lines[port].find(" PASS: "), std::string::npos);
        }
    }
}

// AutoSaveRDTResult (shown by its option): each drive's report as "<drive serial>_RDT.txt",
// named by the serial the drive reported when the run began, not the one the run gave it.
TEST(RdtRunReports, AutoSaveWritesEachDrivesReportUnderItsOwnSerial) {
    Station station("rdt_report_auto_save");
    station.System("OPTION", "ShowAutoSaveRDTResult", 1);
    station.Demo("AutoSaveRDTResult", 1);
    const ProgramRun run = RunProgram(station.tool, station.state);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (int drive = 1; drive <= 12; ++drive) {
        SCOPED_TRACE(drive);
        const fs::path report = station.tool / "RDT File" / (DriveSerial(drive) + "_RDT.txt");
        ASSERT_TRUE(fs::exists(report));
        const std::string text = ReadAll(report);
        EXPECT_NE(text.find("Highest Recoreded Temperature"), std::string::npos) << text;
        EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line ends with CR LF";
    }
    for (const auto& entry : fs::directory_iterator(station.tool / "RDT File"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Port")) << entry.path();
}

// With the customer station log on, the first option that holds names the report
// "Port<n>_RDT_Pemu.txt", and its lines end that port's station log.
TEST(RdtRunReports, ThePemuReportReplacesTheSerialNamedOneAndEndsThePortsStationLog) {
    Station station("rdt_report_pemu");
    station.System("OPTION", "ShowAutoSaveRDTResult", 1);
    station.System("FUNCTION", "EnabledPemuLog", 1);
    station.Demo("AutoSaveRDTResult", 1);
    const ProgramRun run = RunProgram(station.tool, station.state);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::map<std::string, std::string> logs;   // by the drive's serial at the start (OldSN)
    ASSERT_TRUE(fs::is_directory(station.tool / "MES_Log"));
    for (const auto& entry : fs::directory_iterator(station.tool / "MES_Log")) {
        const std::string text = ReadAll(entry.path());
        const auto at = text.find("OldSN=");
        ASSERT_NE(at, std::string::npos) << text;
        logs[text.substr(at + 6, text.find("\r\n", at) - at - 6)] = text;
    }
    ASSERT_EQ(logs.size(), 12u);
    for (int port = 0; port < 12; ++port) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(fs::exists(station.tool / "RDT File" / (DriveSerial(port + 1) + "_RDT.txt")));
        const fs::path pemu = station.tool / "RDT File" / ("Port" + std::to_string(port) + "_RDT_Pemu.txt");
        ASSERT_TRUE(fs::exists(pemu));
        const std::string report = ReadAll(pemu);
        const std::string& log = logs[DriveSerial(port + 1)];
        ASSERT_FALSE(log.empty());
        // The report's lines from its temperature line on close the log, the firmware version of
        // the RDT run standing right behind that line.
        const auto temperature = report.find("Highest Recoreded Temperature");
        ASSERT_NE(temperature, std::string::npos) << report;
        const auto lineEnd = report.find("\r\n", temperature) + 2;
        const std::string head = report.substr(0, lineEnd);
        const std::string tail = report.substr(lineEnd);
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        EXPECT_NE(log.find(head + "RDT Firmware Version = "), std::string::npos) << log;
    }
}

}  // namespace
