// What the unattended "/s Demo.ini" run leaves behind. Serial numbers: each handed out once, runs
// one after the other going on where the last one ended (the configuration keeps the next begin
// serial), a range that runs out stopping at its End SN with the ports beyond it not started.
// Outcomes: each port's marker and run-log row follow its one outcome, decided after the steps
// at the end of the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "ConfigBundle.h"
#include "DailyLogRows.h"
#include "ProgramRun.h"
#include "TestPaths.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulatedDrive.h"
#include "simdrive/Simulation.h"

namespace {

namespace fs = std::filesystem;
using fabtest::ProgramRun;
using fabtest::RunProgram;

constexpr const char* kRangeEnded = "SN Overflow! Serial number passes End SN, please check SN setting!";

struct Station {
    fs::path root, tool, state;
    explicit Station(const std::string& name) {
        root = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        tool = root / "tool";
        state = root / "state";
        fs::create_directories(state);
        fabtest::CopyToolFolder(tool);
        platform::IniFile system(tool / "System.ini");
        (void)system.WriteInteger("OPTION", "SaveSNIni", 1);
    }
    ~Station() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The serials of the markers the runs left, by outcome.
    std::set<std::string> Markers(const std::string& suffix) const {
        std::set<std::string> serials;
        for (const auto& entry : fs::directory_iterator(tool)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(suffix)) serials.insert(name.substr(0, name.size() - suffix.size()));
        }
        return serials;
    }
    std::string DemoValue(const char* key) const {
        platform::IniFile demo(tool / "Config" / "Demo.ini");
        return demo.ReadString("TESTPROCEDURE", key, "");
    }
};

std::set<std::string> Serials(long long first, long long last) {
    std::set<std::string> serials;
    for (long long n = first; n <= last; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "DM%010lld", n);
        serials.insert(text);
    }
    return serials;
}

// The serial each drive of the station answers Identify Controller with now.
std::set<std::string> DriveSerials(const Station& station) {
    std::set<std::string> serials;
    auto opened = simdrive::Simulation::Open(station.tool / "Simulation.ini", station.state);
    if (!opened.ok()) {
        ADD_FAILURE() << opened.error();
        return serials;
    }
    simdrive::Simulation& simulation = **opened;
    for (std::size_t i = 0; i < simulation.DriveCount(); ++i) {
        simdrive::NvmeCommand identify;
        identify.SetOpcode(simdrive::opcode::kIdentify);
        identify.SetDword(10, 1);
        std::vector<std::uint8_t> data(4096, 0);
        if (!simulation.Drive(i)->SubmitAdmin(identify, data).ok()) continue;
        std::string serial(reinterpret_cast<const char*>(data.data() + 4), 20);
        while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\0')) serial.pop_back();
        serials.insert(serial);
    }
    return serials;
}

// A program killed in the middle of its run: the serials its ports took were kept in the
// configuration before any drive received one, so the next run hands none of them out again.
TEST(RunSerials, AProgramKilledMidRunNeverHandsOutASerialTwice) {
    Station station("run_serials_killed");
    const std::set<std::string> before = DriveSerials(station);
    ASSERT_EQ(before.size(), 12u);
    const std::string command = "cd '" + station.tool.string() + "' && exec env -u LD_LIBRARY_PATH " +
                                "QT_QPA_PLATFORM=offscreen FAB_SIMULATION_STATE='" + station.state.string() +
                                "' ./VX4810QT_FabTool /s Demo.ini >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Killed once a drive runs the firmware its serial was programmed with (the drives' state
    // folders say so), while the run still goes on.
    const auto firmwareUp = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(station.state))
            if (entry.path().filename() == "controller.ini" &&
                platform::IniFile(entry.path()).ReadString("Controller", "RunMode", "") == "FinalFW")
                return true;
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool received = false;
    int status = 0;
    while (!received && std::chrono::steady_clock::now() < limit && ::waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        received = firmwareUp();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(received) << "no drive had its serial before the run ended";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

    std::set<std::string> given;
    for (const std::string& serial : DriveSerials(station))
        if (!before.contains(serial)) given.insert(serial);
    ASSERT_FALSE(given.empty());
    EXPECT_TRUE(std::includes(Serials(1, 12).begin(), Serials(1, 12).end(), given.begin(), given.end()));
    EXPECT_EQ(station.DemoValue("SERIALBEGIN"), "DM0000000013") << "the begin serial is not past every serial given";

    const ProgramRun second = RunProgram(station.tool, station.state);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const std::set<std::string> after = DriveSerials(station);
    EXPECT_EQ(after, Serials(13, 24));
    for (const std::string& serial : given) EXPECT_FALSE(after.contains(serial)) << serial << " was given twice";
    EXPECT_EQ(station.DemoValue("SERIALBEGIN"), "DM0000000025");
}

TEST(RunSerials, TwoRunsHandOutEachSerialOnceAndTheConfigurationKeepsTheNextBeginSerial) {
    Station station("run_serials_two_runs");
    const ProgramRun first = RunProgram(station.tool, station.state);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(station.DemoValue("SERIALBEGIN"), "DM0000000013");
    EXPECT_EQ(station.Markers("_PASS.ini"), Serials(1, 12));

    // A restart of the program: it reads the begin serial the first run saved.
    const ProgramRun second = RunProgram(station.tool, station.state);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(station.Markers("_PASS.ini"), Serials(1, 24));
    EXPECT_TRUE(station.Markers("_FAIL.ini").empty());
    EXPECT_EQ(station.DemoValue("SERIALBEGIN"), "DM0000000025");
    // The dumps the passing flows made on their way are not named as failures.
    ASSERT_TRUE(fs::exists(station.tool / "TestResult"));
    std::vector<std::string> failDumps;
    for (const auto& entry : fs::recursive_directory_iterator(station.tool / "TestResult"))
        if (entry.path().filename().string().find("_Fail_") != std::string::npos)
            failDumps.push_back(entry.path().filename().string());
    EXPECT_TRUE(failDumps.empty()) << failDumps.size() << " such as "
                                   << (failDumps.empty() ? std::string() : failDumps.front());
}

TEST(RunSerials, ARangeThatRunsOutStopsAtItsEndSerialAndStartsNoPortBeyondIt) {
    struct Case {
        const char* name;
        const char* begin;
        const char* end;
        std::set<std::string> issued;
        const char* nextBegin;   // as the configuration keeps it
    };
    const Case cases[] = {
        {"end_sn_reached", "DM0000000001", "DM0000000005", Serials(1, 5), "DM0000000006"},
        // The fifth serial's successor would start from zero again: there is no next serial.
        {"serial_comes_round", "DM9999999995", "DM9999999999", Serials(9999999995, 9999999999), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(std::string("run_serials_") + c.name);
        {
            platform::IniFile demo(station.tool / "Config" / "Demo.ini");
            ASSERT_TRUE(demo.WriteString("TESTPROCEDURE", "SERIALBEGIN", c.begin).ok());
            ASSERT_TRUE(demo.WriteString("TESTPROCEDURE", "SERIALEND", c.end).ok());
        }
        const ProgramRun run = RunProgram(station.tool, station.state);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const auto lines = run.PortLines();
        ASSERT_EQ(lines.size(), 12u) << run.output;
        for (std::size_t port = 0; port < lines.size(); ++port) {
            if (port < 5) {
                EXPECT_NE(lines[port].find(" PASS: "), std::string::npos) << lines[port];
            } else {
                EXPECT_NE(lines[port].find(" FAIL: not started: "), std::string::npos) << lines[port];
                EXPECT_NE(lines[port].find(kRangeEnded), std::string::npos) << lines[port];
            }
        }
        EXPECT_EQ(station.Markers("_PASS.ini"), c.issued);
        EXPECT_EQ(station.DemoValue("SERIALBEGIN"), c.nextBegin);

        // The next program's Start refuses the used-up range and hands out nothing again.
        const ProgramRun next = RunProgram(station.tool, station.state);
        EXPECT_EQ(next.exitCode, 1) << next.output;
        EXPECT_NE(next.output.find("SN Overflow!"), std::string::npos) << next.output;
        EXPECT_EQ(next.output.find(" PASS: "), std::string::npos) << next.output;
        EXPECT_EQ(station.Markers("_PASS.ini"), c.issued);
    }
}

// A configuration Start cannot prepare: no port starts, the box says why, the run fails.
TEST(RunPreparation, AConfigurationStartCannotPrepareStartsNoPort) {
    struct Case {
        const char* name;
        const char* flashPart;
        const char* box;
    };
    const Case cases[] = {
        {"no_flash_part", "", "No flash selected\n\r Please checking flash information before initial card"},
        // A part the flash database does not hold: the export set is not written.
        {"unknown_flash_part", "NoSuchPart_512Gb", "[Error] Can't find flash information for NoSuchPart_512Gb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(std::string("run_preparation_") + c.name);
        {
            platform::IniFile demo(station.tool / "Config" / "Demo.ini");
            ASSERT_TRUE(demo.WriteString("TESTPROCEDURE", "FlashPartNum", c.flashPart).ok());
        }
        const ProgramRun run = RunProgram(station.tool, station.state);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.box), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("No port was started."), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Run log: none written\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(" PASS: "), std::string::npos) << run.output;
        EXPECT_TRUE(station.Markers("_PASS.ini").empty());
    }
}

// A stored SN length or SLC-mode size the Parameter page cannot show: "/s" refuses the run before
// any port, names the setting, and the configuration keeps every key as stored.
TEST(RunPreparation, AStoredSettingThePageCannotShowRefusesTheRunBeforeAnyPort) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* box;
    };
    const Case cases[] = {
        {"sn_index_past_the_list", {{"SNINDEX", "17"}}, "SN length 21"},
        {"slc_size_not_listed", {{"CapacityMethod", "4"}, {"DiskSize", "100GB"}}, "Disk Size 100GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(std::string("run_preparation_") + c.name);
        const fs::path demoPath = station.tool / "Config" / "Demo.ini";
        {
            platform::IniFile system(station.tool / "System.ini");
            ASSERT_TRUE(system.WriteInteger("OPTION", "ShowSLCModeSize", 1).ok());
            platform::IniFile demo(demoPath);
            for (const auto& [key, value] : c.keys) ASSERT_TRUE(demo.WriteString("TESTPROCEDURE", key, value).ok());
        }
        auto keys = [&] {
            std::map<std::string, std::string> out;
            platform::IniFile demo(demoPath);
            for (const auto& section : demo.ReadSections())
                for (const auto& [key, value] : demo.ReadSectionValues(section)) out[section + "/" + key] = value;
            return out;
        };
        const auto stored = keys();
        const ProgramRun run = RunProgram(station.tool, station.state);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.box), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("No port was started."), std::string::npos) << run.output;
        EXPECT_TRUE(station.Markers("_PASS.ini").empty());
        EXPECT_TRUE(station.Markers("_FAIL.ini").empty());
        EXPECT_EQ(keys(), stored);
    }
}

// MP-no-reset mode: each drive's ISP is brought up by one power cycle at the end of the run, so
// the station needs slot power it can switch: the demo's drives sit in a PCIe-switch fixture's
// slots. A drive whose firmware does not start then fails with the bring-up's codes in its
// marker and its row, although its flow passed; the others pass.
TEST(RunOutcome, AFailingDeferredBringUpIsTheOutcomeOfItsPortEverywhere) {
    Station station("run_outcome_deferred_isp");
    {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "MpNoResetCPU", 1).ok());
        platform::IniFile simulation(station.tool / "Simulation.ini");
        for (int drive = 1; drive <= 12; ++drive)
            ASSERT_TRUE(simulation.WriteString("Drive" + std::to_string(drive), "Transport", "Switch").ok());
        ASSERT_TRUE(simulation.WriteInteger("Drive3", "FaultRomAfterPowerOn", 1).ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (std::size_t port = 0; port < lines.size(); ++port)
        EXPECT_NE(lines[port].find(port == 2 ? " FAIL" : " PASS"), std::string::npos) << lines[port];
    std::set<std::string> passed = Serials(1, 12);
    passed.erase("DM0000000003");
    EXPECT_EQ(station.Markers("_PASS.ini"), passed);
    EXPECT_EQ(station.Markers("_FAIL.ini"), std::set<std::string>{"DM0000000003"});

    const std::string logLine = "Run log: ";
    const auto at = run.output.find(logLine);
    ASSERT_NE(at, std::string::npos) << run.output;
    const fs::path log = run.output.substr(at + logLine.size(), run.output.find('\n', at) - at - logLine.size());
    const auto rows = fabtest::DailyLogRows(log);
    ASSERT_EQ(rows.size(), 12u) << log;
    int passRows = 0;
    for (const auto& [number, row] : rows) {
        if (row.find("\tPass") != std::string::npos) {
            ++passRows;
            continue;
        }
        // "Check ISP Mode", the drive answering in its boot ROM: not its ISP.
        EXPECT_NE(row.find("\t611E(0000)"), std::string::npos) << row;
    }
    EXPECT_EQ(passRows, 11);
}

// The shipped demo configuration with the quality check on: the PS0 flash clock it sets is the
// one the check expects for the demo's flash.
TEST(DemoFlows, QualityCheckPassesOnTheShippedDemoConfiguration) {
    Station station("demo_flows_qc");
    {
        platform::IniFile demo(station.tool / "Config" / "Demo.ini");
        ASSERT_TRUE(demo.WriteInteger("TESTPROCEDURE", "DoQC", 1).ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
}

// The quality check of an RDT-programming run: the run carries the ISP's light switch of the
// tool folder, and the check reads it back through the RDT firmware's raw read of the
// MP-information block the run programmed.
TEST(DemoFlows, QualityCheckInRdtModePassesOnTheDrivesTheRunProgrammed) {
    Station station("demo_flows_qc_rdt");
    {
        platform::IniFile demo(station.tool / "Config" / "Demo.ini");
        ASSERT_TRUE(demo.WriteInteger("TESTPROCEDURE", "DoQC", 1).ok());
        ASSERT_TRUE(demo.WriteInteger("TESTPROCEDURE", "ProgramRDT", 1).ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
}

// The station identity file a station tool leaves in the tool folder: its mode and, per port
// (1-based), the key/value pairs of that port's row.
void WriteSettingSet(const fs::path& tool, const std::string& head,
                     const std::function<std::string(int port)>& row) {
    std::string text = "[SNINDICATOR]\r\n" + head;
    for (int port = 1; port <= 12; ++port) text += row(port);
    ASSERT_TRUE(platform::WriteFileAtomic(tool / "Setting.set", std::vector<std::uint8_t>(text.begin(), text.end())).ok());
}

std::string Numbered(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// SN-indicator mode 1: the program is a serial-number changer. Drives still in their boot ROM
// are refused; once an MP run has put them in ISP mode each takes its row's serial and model.
// Start loads the images it needs (the changer's MPISP) without writing the export set.
TEST(SnIndicator, TheChangerRenamesDrivesThatAnMpRunPutInIspMode) {
    Station station("sn_indicator_changer");
    const auto modeOne = [&] {
        WriteSettingSet(station.tool, "ENSNINDICATOR=1\r\n", [](int port) {
            return Numbered("PHYSICALDRIVE%d_SN=", port) + Numbered("NEWSN%07d\r\n", port) +
                   Numbered("PHYSICALDRIVE%d_MD=", port) + Numbered("Changed Model %d\r\n", port);
        });
    };
    modeOne();
    const ProgramRun fresh = RunProgram(station.tool, station.state);
    EXPECT_EQ(fresh.exitCode, 1) << fresh.output;
    auto lines = fresh.PortLines();
    ASSERT_EQ(lines.size(), 12u) << fresh.output;
    for (const std::string& line : lines)
        EXPECT_NE(line.find("SN Changer have to device start from ISP mode!"), std::string::npos) << line;

    fs::remove(station.tool / "Setting.set");
    const ProgramRun mp = RunProgram(station.tool, station.state);
    ASSERT_EQ(mp.exitCode, 0) << mp.output;

    modeOne();
    const fs::path exported = station.tool / "File For Linux Tool" / "MPInfo4810QT.bin";
    ASSERT_TRUE(fs::exists(exported));
    fs::remove(exported);
    const ProgramRun changed = RunProgram(station.tool, station.state);
    EXPECT_EQ(changed.exitCode, 0) << changed.output;
    lines = changed.PortLines();
    ASSERT_EQ(lines.size(), 12u) << changed.output;
    for (std::size_t port = 0; port < lines.size(); ++port) {
        // The identity the drive reports after the change.
        const int n = static_cast<int>(port) + 1;
        EXPECT_NE(lines[port].find(" PASS: SN=" + Numbered("NEWSN%07d", n)), std::string::npos) << lines[port];
        EXPECT_NE(lines[port].find("ModelName=" + Numbered("Changed Model %d", n)), std::string::npos) << lines[port];
    }
    EXPECT_FALSE(fs::exists(exported)) << "the changer's Start writes no export set";
}

// SN-indicator mode 2: an MP run whose rows name each port's serial and PSID. The PSID is stored
// as the row gives it, and GetPSID.txt holds what each drive stores, empty for a row without one.
TEST(SnIndicator, AnMpRunStoresEachPortsPsidAndListsItInThePsidFile) {
    Station station("sn_indicator_psid");
    const auto psidOf = [](int port) { return Numbered("PSIDOFPORT%02dABCDEFGHIJKLMNOPQRST", port); };
    WriteSettingSet(station.tool, "ENSNINDICATOR=2\r\nENPSIDChange=1\r\n", [&](int port) {
        std::string row = Numbered("PHYSICALDRIVE%d_SN=", port) + Numbered("MODE2SN%05d\r\n", port);
        if (port != 3) row += Numbered("PSID%d=", port) + psidOf(port) + "\r\n";
        return row;
    });
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
    platform::IniFile psid(station.tool / "GetPSID.txt");
    for (int port = 1; port <= 12; ++port)
        EXPECT_EQ(psid.ReadString("Port" + std::to_string(port), "PSID", "missing"), port == 3 ? "" : psidOf(port))
            << "port " << port;
}

// The SMART check wants drives that have been written: fresh ones fail it, and the same drives
// pass it in a later program once a run has written them, however many processes lie between.
TEST(DemoFlows, SmartCheckPassesOnDrivesAnEarlierRunWrote) {
    Station station("demo_flows_smart");
    const auto checkSmart = [&](int on) {
        platform::IniFile demo(station.tool / "Config" / "Demo.ini");
        return demo.WriteInteger("TESTPROCEDURE", "EnableCheckSMART", on).ok();
    };
    ASSERT_TRUE(checkSmart(1));
    const ProgramRun fresh = RunProgram(station.tool, station.state);
    EXPECT_EQ(fresh.exitCode, 1) << fresh.output;
    auto lines = fresh.PortLines();
    ASSERT_EQ(lines.size(), 12u) << fresh.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" FAIL: Check SMART Fail(02)(4C"), std::string::npos) << line;

    ASSERT_TRUE(checkSmart(0));
    const ProgramRun mp = RunProgram(station.tool, station.state);
    ASSERT_EQ(mp.exitCode, 0) << mp.output;

    ASSERT_TRUE(checkSmart(1));
    const ProgramRun checked = RunProgram(station.tool, station.state);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    lines = checked.PortLines();
    ASSERT_EQ(lines.size(), 12u) << checked.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
}

// Clear SMART on drives an MP run wrote: every port passes and its drive's health counts start
// afresh, so the SMART check that passed on the written drives now fails on the cleared ones.
TEST(DemoFlows, ClearSmartPassesAndStartsTheDrivesHealthCountsAfresh) {
    Station station("demo_flows_clear_smart");
    const auto option = [&](const char* section, const char* key, int on) {
        platform::IniFile file(station.tool / (std::string(section) == "TESTPROCEDURE" ? "Config/Demo.ini" : "System.ini"));
        return file.WriteInteger(section, key, on).ok();
    };
    ASSERT_TRUE(option("TESTPROCEDURE", "EnableCheckSMART", 0));
    ASSERT_EQ(RunProgram(station.tool, station.state).exitCode, 0);

    ASSERT_TRUE(option("OPTION", "ENABLECLEARSMARTTOOL", 1));
    ASSERT_TRUE(option("OPTION", "DoClearSmart", 1));
    const ProgramRun cleared = RunProgram(station.tool, station.state);
    EXPECT_EQ(cleared.exitCode, 0) << cleared.output;
    auto lines = cleared.PortLines();
    ASSERT_EQ(lines.size(), 12u) << cleared.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: Clear Smart Pass!"), std::string::npos) << line;

    ASSERT_TRUE(option("OPTION", "DoClearSmart", 0));
    ASSERT_TRUE(option("TESTPROCEDURE", "EnableCheckSMART", 1));
    const ProgramRun checked = RunProgram(station.tool, station.state);
    EXPECT_EQ(checked.exitCode, 1) << checked.output;
    lines = checked.PortLines();
    ASSERT_EQ(lines.size(), 12u) << checked.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" FAIL: Check SMART Fail(02)(4C"), std::string::npos) << line;
}

// Each drive gets the boot ISP of its own ROM package. The demo's drives report the fourth
// package's tag; with its boot ISP not loaded they fail where it would be written, and no other
// package's boot ISP goes in its place, while a drive of the third package passes.
TEST(DemoFlows, ADriveWhoseBootIspIsNotLoadedFailsAndGetsNoOtherPackages) {
    Station station("demo_flows_boot_isp");
    {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "EnableBootISPA4", 0).ok());
        platform::IniFile simulation(station.tool / "Simulation.ini");
        ASSERT_TRUE(simulation.WriteString("Drive2", "RomTag", "4810ROM:SVN02777").ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (std::size_t port = 0; port < lines.size(); ++port) {
        if (port == 1)
            EXPECT_NE(lines[port].find(" PASS: "), std::string::npos) << lines[port];
        else
            EXPECT_NE(lines[port].find(" FAIL: Write InfoBlock Fail(50)/(1A/"), std::string::npos) << lines[port];
    }
    std::string trace;
    for (const auto& entry : fs::recursive_directory_iterator(station.tool / "Log File"))
        if (entry.path().filename().string().find("_Port0_Trace") != std::string::npos)
            if (auto bytes = platform::ReadFileBytes(entry.path(), 1 << 20)) trace.assign(bytes->begin(), bytes->end());
    EXPECT_NE(trace.find("BootISP_A4 not loaded"), std::string::npos) << trace;
}

// The firmware pretest on the demo: drives of every ROM package the demo loads pass it, the
// fourth package's (the simulated drives' own tag) among them.
TEST(DemoFlows, FirmwarePretestPassesOnDrivesOfEachRomPackage) {
    Station station("demo_flows_fw_pretest");
    const char* const tags[] = {"4810ROM:SVN00235", "4810ROM:SVN00350", "4810ROM:SVN02777"};
    {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "EnableFWPretest", 1).ok());
        platform::IniFile simulation(station.tool / "Simulation.ini");
        for (int drive = 1; drive <= 3; ++drive)
            ASSERT_TRUE(simulation.WriteString("Drive" + std::to_string(drive), "RomTag", tags[drive - 1]).ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto lines = run.PortLines();
    ASSERT_EQ(lines.size(), 12u) << run.output;
    for (const std::string& line : lines) EXPECT_NE(line.find(" PASS: "), std::string::npos) << line;
    EXPECT_EQ(station.Markers("_PASS.ini"), Serials(1, 12));
}

}  // namespace

namespace {

// The model name and the version texts the program runs with reach what it writes: the export
// set's MP information carries the test library's version at 4912 and the tool's at 4928, and
// each drive's customer report names the configured model and the tool's version.
TEST(RunIdentityTexts, TheExportSetAndEachDrivesReportCarryTheModelAndVersionTexts) {
    Station station("run_identity_texts");
    {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "SaveBrisvelLog", 1).ok());
    }
    const ProgramRun run = RunProgram(station.tool, station.state);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto mpInfo = platform::ReadFileBytes(station.tool / "File For Linux Tool" / "MPInfo4810QT.bin", 1u << 20);
    ASSERT_TRUE(mpInfo.ok()) << mpInfo.error();
    const std::vector<std::uint8_t>& record = mpInfo.value();
    ASSERT_GE(record.size(), 4936u);
    auto text = [&](std::size_t at, std::size_t width) {
        std::string out(record.begin() + static_cast<std::ptrdiff_t>(at), record.begin() + static_cast<std::ptrdiff_t>(at + width));
        return out.substr(0, out.find('\0'));
    };
    EXPECT_EQ(text(4912, 16), "FW1_V0124A");   // the version the test library reports
    // The tool's version from the window's caption; the demo's flash database is a release one.
    EXPECT_EQ(text(4928, 8), "V0127A");

    int reports = 0;
    for (const auto& entry : fs::directory_iterator(station.tool / "Log File")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("DM")) continue;
        ++reports;
        const auto bytes = platform::ReadFileBytes(entry.path(), 1u << 20);
        ASSERT_TRUE(bytes.ok());
        const std::string report(bytes.value().begin(), bytes.value().end());
        EXPECT_NE(report.find("\nModelName: VX4810QT Demo SSD\n"), std::string::npos) << name << "\n" << report;
        EXPECT_NE(report.find("\nFabToolVer: V0127A\n"), std::string::npos) << name << "\n" << report;
    }
    EXPECT_EQ(reports, 12);
}

}  // namespace

namespace {

std::string FileText(const fs::path& path) {
    auto bytes = platform::ReadFileBytes(path, 4u << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// A configuration saved on one station and carried to another (its INI and bundle copied into
// Config) whose light-switch image, CSV and drive-setting table differ: an unattended run of it
// unpacks the bundle before the configuration is read and runs with the carried files.
TEST(CarriedConfiguration, AnUnattendedRunUnpacksItsBundleAndRunsWithTheCarriedFiles) {
    Station home("carried_config_home");
    Station here("carried_config_here");
    // The run copies the family's light-switch image over the ISP's and packs it.
    for (const Station* station : {&home, &here}) {
        platform::IniFile system(station->tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "EditLightSwitch", 1).ok());
    }
    const fs::path family = "LightSwitch/SamsungV5";
    const fs::path table = "DriveSetting/DriveSettingTable.bin";
    const std::string homeImage = FileText(home.tool / family / "Demo_LightSwitch.bin");
    const std::string homeCsv = FileText(home.tool / family / "Demo_LightSwitch.csv");
    const std::string homeTable = FileText(home.tool / table);
    ASSERT_GT(homeImage.size(), 100u);

    // Saved at home, the bundle asking to be unpacked where it is loaded.
    const fs::path ini = home.tool / "Config/Demo.ini";
    auto paths = fabtool::settings::ResolveBundlePaths(home.tool, home.DemoValue("FlashPartNum"),
                                                       home.tool / "Firmware/SamsungV5", true, ini);
    ASSERT_TRUE(paths) << paths.error();
    auto bundle = fabtool::settings::BuildConfigBundle(*paths, home.tool / "Firmware/SamsungV5", true);
    ASSERT_TRUE(bundle) << bundle.error();

    // This station's own files differ from home's.
    std::string otherImage = homeImage;
    otherImage[64] = static_cast<char>(otherImage[64] ^ 0x5A);
    ASSERT_TRUE(platform::WriteFileAtomic(here.tool / family / "Demo_LightSwitch.bin", otherImage));
    ASSERT_TRUE(platform::WriteFileAtomic(here.tool / family / "Demo_LightSwitch.csv", homeCsv + "\r\n"));
    std::string otherTable = homeTable;
    otherTable[otherTable.size() - 1] = static_cast<char>(otherTable.back() ^ 0x5A);
    ASSERT_TRUE(platform::WriteFileAtomic(here.tool / table, otherTable));
    fs::copy_file(ini, here.tool / "Config/Carried.ini");
    ASSERT_TRUE(platform::WriteFileAtomic(here.tool / "Config/Carried.bin", *bundle));

    const ProgramRun run = RunProgram(here.tool, here.state, "/s Carried.ini");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.PortLines().size(), 12u) << run.output;
    EXPECT_EQ(FileText(here.tool / family / "Demo_LightSwitch.bin"), homeImage);
    EXPECT_EQ(FileText(here.tool / family / "Demo_LightSwitch.csv"), homeCsv);
    EXPECT_EQ(FileText(here.tool / table), homeTable);
    // What the run packed: the carried image as the ISP's light switch.
    EXPECT_EQ(FileText(here.tool / "LightSwitch/LightSwitch4810.bin"), homeImage);
}

}  // namespace
