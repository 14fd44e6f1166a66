// The forced cut-off on the simulated drives: the demo product's run on all twelve ports with
// real workers through the real libraries, one drive of which stops answering its page reads.
// The run controller asks every port to stop at the fail time-out, takes the fixture's power at
// the forced cut-off and closes the hung port with its time-out text; the hung port's worker
// then ends within one command time-out, and the eleven ports that finished keep their pass.
// The clock is paced, so the minutes of the run pass in seconds in the order they would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "FlowDispatch.h"
#include "PacedClock.h"
#include "DailyLogRows.h"
#include "QuietRunForm.h"
#include "RunControl.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::control {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedPorts;

// Clock milliseconds per real millisecond: up to the cut-off fast enough that the minutes pass in
// seconds (held back on a host too slow for the eleven, below), then the station's own pace: the
// host's delays after the cut-off (the closing's file writes, the thread's last failing commands
// and the panel updates each waits for the UI thread to take) count as they would on a station,
// not many times over, against the command time-out the hung worker must end within.
constexpr std::uint32_t kRunPace = 20;
constexpr std::uint32_t kCutPace = 1;
// A host too busy to finish the eleven in the clock time before the fail time-out (their own work
// counts pace times over) gets the clock at the host's pace from here until they have finished:
// the run's events keep the order they have on a station.
constexpr std::uint32_t kSlowHostMs = 180000;
constexpr int kHungPort = 7;
constexpr std::uint32_t kCommandTimeOutSeconds = 45;   // the hung drive's host time-out
constexpr int kFailTimeOutSeconds = 240;
constexpr int kCutOffSeconds = 300;

using fabtest::DailyLogRows;

struct SimForm final : QuietRunForm {
    RunController* controller = nullptr;
    std::map<int, std::string> lastText;

    void ShowPortStatus(int port, std::string_view text, int, int) override { lastText[port] = text; }
    void PumpMessages() override {
        if (controller) controller->PumpUiCalls();
    }
};

// Start's preparation over the kit: the export set is the kit's, each port's run data built from it.
struct SimPreparation final : RunPreparation {
    explicit SimPreparation(SimulatedPorts& simulated) : ports(simulated) {}
    SimulatedPorts& ports;
    std::map<int, std::string> failures;

    bool CheckSerialOverflow() override { return true; }
    Export WriteExportSet() override { return Export::Written; }
    bool WipeVolumes(const settings::TestProcedureStruct&) override { return false; }
    bool ScanLibraryDrives() override { return true; }
    bool PortHasDevice(int) override { return true; }
    bool FlashIdMatches(int) override { return true; }
    images::PortBuildResult BuildPortRunData(PortRunRecord& record) override {
        images::PortBuildResult result;
        std::string why;
        result.result = ports.PreparePort(record, record.portIndex, &why) ? 1 : 0;
        if (!result.result) failures[record.portIndex] = why;
        return result;
    }
    VX4810QT* DeviceOf(int port) override { return &ports.device(port); }
    DriveRef LibraryDriveOf(int port) override { return ports.libraryDrive(port); }
    const TestLibraryExports& Exports() override { return ports.dll(); }
    void CloseLibraryDrives() override {}
};

// The fixture: its power reaches the simulated drives' slots.
struct SimStation final : RunStation {
    explicit SimStation(simdrive::Simulation& drives) : simulation(drives) {}
    simdrive::Simulation& simulation;
    std::optional<std::uint32_t> cutOffAt;   // clock ticks
    std::function<void()> onCutOff;

    void AllSlots(bool on) {
        for (std::size_t i = 0; i < simulation.DriveCount(); ++i)
            simulation.SetSlotPower(simulation.Drive(i)->settings().slot, on);
    }
    void SetAllSlotLightsIdle() override {}
    void SetSlotLight(int, bool) override {}
    void PowerOffAfterRun() override { AllSlots(false); }
    void CutOffPower() override {
        cutOffAt = platform::CurrentClock().TickCount();
        if (onCutOff) onCutOff();
        AllSlots(false);
    }
    void PowerOn() override { AllSlots(true); }
    void PowerCycleForFormat() override {}
    void ReportResults(const std::array<std::uint8_t, kPortCount>&, const std::array<std::uint16_t, kPortCount>&) override {}
};

simdrive::SimulatedDrive* DriveAtPort(simdrive::Simulation& simulation, int port) {
    for (std::size_t i = 0; i < simulation.DriveCount(); ++i)
        if (simulation.Drive(i)->settings().port == port + 1) return simulation.Drive(i);
    return nullptr;
}

TEST(ForcedCutOffOnSimulatedDrives, AHungDriveIsCutOffAndItsWorkerEndsWithinOneCommandTimeOut) {
    PacedClock clock(kRunPace);
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    SimulatedPorts& ports = **opened;
    // Formatting after the run is not this test's matter (it needs loop devices).
    ports.settings().form.formatChecked = false;
    ports.settings().system.SaveLogFile = 1;
    ports.settings().system.ForceCutOffTimeOut = kCutOffSeconds;
    CopyText(ports.settings().procedure.FailTimeOut, std::to_string(kFailTimeOutSeconds));

    // The hung drive answers everything but its page reads, which never complete.
    simdrive::SimulatedDrive* hung = DriveAtPort(ports.simulation(), kHungPort);
    ASSERT_NE(hung, nullptr);
    simdrive::FaultSettings faults;
    faults.timeout = true;
    faults.timeoutOn = simdrive::CommandFilter{0xC2, 0x8A};
    hung->SetFaults(faults);
    hung->SetHostTimeoutSeconds(kCommandTimeOutSeconds);

    // The customer station log of every port.
    ports.settings().system.EnabledPemuLog = 1;
    const fs::path pemuFolder = ports.toolFolder() / "PemuLogs";

    auto records = MakePortRunRecords();
    SimForm form;
    form.inputs.settings = ports.settings();
    form.inputs.pemuPlace = PemuStationLogPlace{ports.toolFolder(), pemuFolder.string(), "ST1"};
    SimPreparation preparation(ports);
    SimStation station(ports.simulation());
    station.onCutOff = [&clock] { clock.SetPace(kCutPace); };
    RecordingReporter reporter;
    RunController controller(*records, form, preparation, station, reporter, ports.toolFolder());
    form.controller = &controller;

    // The hung port's flow as its worker runs it, and the moment it returns.
    std::atomic<std::uint32_t> hungFlowEnd{0};
    controller.SetFlowRunner([&](FlowContext& context, InitFlow flow) {
        const bool passed = RunInitFlow(context, flow);
        if (context.record.portIndex == kHungPort) hungFlowEnd = platform::CurrentClock().TickCount();
        return passed;
    });

    const std::uint32_t startTick = clock.TickCount();
    ASSERT_TRUE(controller.Start(0xFFF));
    EXPECT_TRUE(preparation.failures.empty()) << preparation.failures.begin()->second;
    // The UI thread: the 100 ms finish poll and the UI calls, until the last worker has ended.
    std::optional<std::uint32_t> othersDoneTick, failTimeOutTick;
    bool allEnded = false;
    bool heldBack = false;
    unsigned ticks = 0;
    const auto realStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - realStart < std::chrono::seconds(120)) {
        // The program's UI-call pump runs every 10 ms, its finish poll every 100 ms.
        clock.Sleep(std::chrono::milliseconds(10));
        if (++ticks % 10 == 0 && form.finishPoll) controller.FinishPoll();
        controller.PumpUiCalls();
        const std::uint32_t now = clock.TickCount() - startTick;
        if (!othersDoneTick && controller.masks().Running() == 1u << kHungPort) {
            othersDoneTick = now;
            if (heldBack) clock.SetPace(kRunPace);
        }
        if (!othersDoneTick && !heldBack && now > kSlowHostMs) {
            heldBack = true;
            clock.SetPace(1);
        }
        if (!failTimeOutTick && controller.FailTimeOutFired()) failTimeOutTick = now;
        if (!controller.Running() && !controller.WorkersAlive()) {
            allEnded = true;
            break;
        }
    }
    ASSERT_TRUE(allEnded) << "the hung port's worker still runs";
    ASSERT_TRUE(othersDoneTick) << "the eleven other ports did not finish before the hung one";
    ASSERT_TRUE(failTimeOutTick);
    ASSERT_TRUE(station.cutOffAt);
    ASSERT_NE(hungFlowEnd.load(), 0u);
    const std::uint32_t cutOffTick = *station.cutOffAt - startTick;
    ASSERT_TRUE(controller.ForceCutOffDone());
    EXPECT_LT(*othersDoneTick, *failTimeOutTick) << "the fail time-out came before the others finished";
    EXPECT_GE(*failTimeOutTick, kFailTimeOutSeconds * 1000u);
    // The poll's 100 ms are 5 real ms here: a busy host may delay it by many clock seconds.
    EXPECT_GT(cutOffTick, kCutOffSeconds * 1000u);
    EXPECT_LT(cutOffTick, kCutOffSeconds * 1000u + 60000u);
    // The stop request at the fail time-out did not end it; the cut-off did: its flow returned
    // within one command time-out (the read in hand when the power went), every later command
    // failing at once.
    const std::uint32_t flowEnd = hungFlowEnd.load() - startTick;
    EXPECT_GT(flowEnd, cutOffTick);
    EXPECT_LE(flowEnd - cutOffTick, kCommandTimeOutSeconds * 1000u + 5000u)
        << "the worker outlived the cut-off by " << (flowEnd - cutOffTick) << " ms";

    // The panel keeps the time-out text, whatever the thread tried to show after it.
    const std::string& hungText = form.lastText[kHungPort];
    ASSERT_GE(hungText.size(), std::string(kHungPortText).size());
    EXPECT_EQ(hungText.substr(hungText.size() - std::string(kHungPortText).size()), kHungPortText) << hungText;
    EXPECT_EQ(controller.PassCount(), 11);
    EXPECT_EQ(controller.FailCount(), 1);
    EXPECT_EQ(controller.LastPassedPorts(), 0xFFFu & ~(1u << kHungPort));
    EXPECT_EQ(controller.StationResults()[kHungPort], 0xF090) << "the stopped port's station code";

    // The day's run log: eleven passing rows and the hung port's row with the stopped code, each
    // on one line.
    const auto rows = DailyLogRows(controller.RunLog().LogPath());
    ASSERT_EQ(rows.size(), 12u) << controller.RunLog().LogPath();
    int passRows = 0;
    for (const auto& [number, row] : rows) {
        if (row.find("\tPass") != std::string::npos) {
            ++passRows;
            continue;
        }
        EXPECT_NE(row.find("F090(0000)"), std::string::npos) << row;
        EXPECT_EQ(std::stoi(row.substr(row.find('\t') + 1, 8)), kHungPort) << row;
    }
    EXPECT_EQ(passRows, 11);

    // The hung port's customer station log has its reason on its one ErrorDesc line.
    std::vector<std::string> failedLogs;
    for (const auto& entry : fs::directory_iterator(pemuFolder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Result=NG\r\n") != std::string::npos) failedLogs.push_back(text);
    }
    ASSERT_EQ(failedLogs.size(), 1u);
    const std::string lastStatus = hungText.substr(0, hungText.size() - std::string(kHungPortText).size());
    ASSERT_FALSE(lastStatus.empty());
    EXPECT_NE(failedLogs[0].find("\r\nErrorDesc=" + lastStatus + " (TimeOut:Device No Response So Force to Stop)\r\n"),
              std::string::npos)
        << failedLogs[0];
}

}  // namespace
}  // namespace fabtool::engine::control
