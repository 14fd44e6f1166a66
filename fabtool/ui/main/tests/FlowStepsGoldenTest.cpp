// What the flows leave of an unattended run, against golden copies taken before the flows' steps
// were moved onto one step runner: the run log's rows, each port's trace and the result line the
// run prints for each port (what a station hears), for the demo run and for runs whose drives
// fail in the simulation's injected faults. Times and dates are masked; everything else must stay
// byte for byte. FAB_UPDATE_GOLDEN=1 writes the golden copies afresh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "TestPaths.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
    auto bytes = platform::ReadFileBytes(path, 16u << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Replaces each run of text that has the shape given ('9' stands for any digit, every other
// character for itself), left to right, as a fixed-length pattern matches. (GCC 12 warns falsely
// inside <regex> in the sanitizer build, so no regex here.)
std::string Replaced(const std::string& text, const std::string& shape, const std::string& mask) {
    auto matchesAt = [&](std::size_t at) {
        if (text.size() - at < shape.size()) return false;
        for (std::size_t k = 0; k < shape.size(); ++k) {
            const char c = text[at + k];
            if (shape[k] == '9' ? (c < '0' || c > '9') : c != shape[k]) return false;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (matchesAt(at)) {
            out += mask;
            at += shape.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string Masked(const std::string& text) {
    return Replaced(Replaced(text, "9999/99/99 99:99:99", "YYYY/MM/DD hh:mm:ss"), "99999999_", "YYYYMMDD_");
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> demo;        // [TESTPROCEDURE] of Demo.ini
    std::vector<std::pair<std::string, std::string>> simulation;  // "DriveN/Key" = value
};

// The run of one case in a fresh tool folder: what it leaves, as one document.
std::string RunCase(const Case& c) {
    const fs::path root = fs::path(::testing::TempDir()) / (std::string("flow_golden_") + c.name + "_" +
                                                            std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    fs::create_directories(root / "state");
    fabtest::CopyToolFolder(tool);
    {
        platform::IniFile demo(tool / "Config/Demo.ini");
        for (const auto& [key, value] : c.demo) EXPECT_TRUE(demo.WriteString("TESTPROCEDURE", key, value).ok());
        platform::IniFile simulation(tool / "Simulation.ini");
        for (const auto& [where, value] : c.simulation) {
            const auto slash = where.find('/');
            EXPECT_TRUE(simulation.WriteString(where.substr(0, slash), where.substr(slash + 1), value).ok());
        }
    }
    const fabtest::ProgramRun run = fabtest::RunProgram(tool, root / "state");
    std::string document = "== exit code\n" + std::to_string(run.exitCode) + "\n== result lines\n";
    for (const std::string& line : run.PortLines()) document += line + "\n";
    std::vector<fs::path> logs, traces;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tool / "Log File", ec))
        if (entry.path().extension() == ".txt") logs.push_back(entry.path());
    for (const auto& entry : fs::directory_iterator(tool / "Log File/Trace", ec)) traces.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    // Port 0 .. 11 in port order.
    std::sort(traces.begin(), traces.end(), [](const fs::path& a, const fs::path& b) {
        auto number = [](const fs::path& p) { return std::atoi(p.filename().string().substr(p.filename().string().find("Port") + 4).c_str()); };
        return number(a) < number(b);
    });
    for (const fs::path& log : logs) document += "== " + Masked(log.filename().string()) + "\n" + Masked(Text(log));
    for (const fs::path& trace : traces)
        document += "== Trace/" + Masked(trace.filename().string()) + "\n" + Masked(Text(trace));
    fs::remove_all(root, ec);
    return document;
}

void Compare(const Case& c) {
    const std::string document = RunCase(c);
    const fs::path golden = fabtest::SourceDir() / "fabtool/ui/main/tests/golden/flows" / (std::string(c.name) + ".txt");
    if (const char* update = std::getenv("FAB_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << document;
        return;
    }
    EXPECT_EQ(document, Text(golden)) << golden;
}

TEST(FlowStepsGolden, TheDemoRun) { Compare({"demo", {}, {}}); }

// A failure in a different step on each drive: the pretest's library steps, the MPISP download,
// the ISP bring-up.
TEST(FlowStepsGolden, DrivesFailingInTheirSteps) {
    Compare({"step_faults",
             {},
             {{"Drive1/SramFailGroups", "2"},
              {"Drive2/GpioErrorBits", "1"},
              {"Drive3/FlashIdMismatchCes", "0:1"},
              {"Drive4/TrainFailChannels", "2"},
              {"Drive5/FaultErrorStatus", "0x06"},
              {"Drive5/FaultErrorOn", "C2/8B"},
              {"Drive6/FaultErrorStatus", "0x06"},
              {"Drive6/FaultErrorOn", "C2/68"},
              {"Drive7/FaultSilentCes", "1:1"},
              {"Drive8/FaultRomAfterPowerOn", "1"},
              {"Drive9/FaultErrorStatus", "0x06"},
              {"Drive9/FaultErrorOn", "C0/01"},
              {"Drive10/FaultCorruptDebugInfo", "1"},
              {"Drive11/RetryOtpBadCes", "0:0"}}});
}

// The RDT record check and the quality check after the run, with drives whose burn-in failed.
TEST(FlowStepsGolden, RdtCheckAndQualityCheck) {
    Compare({"rdt_qc",
             {{"DoQC", "1"}, {"CheckRDTResult", "1"}},
             {{"Drive1/RdtErrorBits", "4"},
              {"Drive2/RdtProgramFail", "0:0:0:0:10:0"},
              {"Drive3/RdtLoops", "1"},
              {"Drive4/ShallowEraseFlag", "1"}}});
}

}  // namespace
