// Whole runs without a window: a fake form, drives, station and flows around the real run
// controller, its workers, its UI-call queue and the real run-log writers, on a fake clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "DailyLogRows.h"
#include "FreshTestFolder.h"
#include "RunControl.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"

namespace fabtool::engine::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the file as raw bytes. A path that cannot be opened gives an empty string and no error, so
// a caller that indexes into the result has to check its size first, as the deferred ISP test does
// with an ASSERT.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using fabtest::DailyLogRows;

// Records what the controller asks of the window, so a test can look at it after the run. The
// members have no lock of their own: the tests read them on the same thread that calls Start,
// FinishPoll and PumpUiCalls. Assigning a new FakeForm clears the recorded calls and the inputs
// together, so a test that does this must set again the inputs it needs, SetUp's included.
struct FakeForm final : RunForm {
    RunStartInputs inputs;
    std::uint32_t selected = 0xFFF;
    // finishPoll mirrors the controller's poll timer and is the flag RunToEnd loops on; a run
    // counts as closed when the controller has disarmed it.
    bool startEnabled = true, finishPoll = false, runTimeCounter = false, inRunState = false;
    bool finishButtons = false, idleButtons = false;
    int inputsTaken = 0, configSaves = 0, settingReloads = 0, panelResets = 0;
    // Stays empty until the controller ends a command-line run, which keeps "did not exit" apart
    // from "exited with 0".
    std::optional<int> exitCode;
    std::string runTime;
    std::vector<std::string> statuses;
    // Every text a port was ever shown, with its colour, in order of arrival. The last entry is
    // what the panel would show now; the earlier ones let a test prove that a text never appeared
    // at all.
    std::map<int, std::vector<std::pair<std::string, int>>> portTexts;

    RunStartInputs InputsForRun() override {
        // The count lets the hung-port test show that a refused Start returns before it even reads
        // the form.
        ++inputsTaken;
        return inputs;
    }
    std::uint32_t SelectedPorts() override { return selected; }
    void SetStartEnabled(bool enabled) override { startEnabled = enabled; }
    void EnterRunState() override {
        inRunState = true;
        // Both button flags are dropped when a run begins, so a flag that is true afterwards was
        // set by the closing of the latest run and is not left from an earlier one.
        finishButtons = idleButtons = false;
    }
    void ShowFinishButtons() override {
        inRunState = false;
        finishButtons = true;
    }
    void ShowIdleButtons() override {
        finishButtons = false;
        idleButtons = true;
    }
    void ArmFinishPoll(bool on) override { finishPoll = on; }
    void ArmRunTimeCounter(bool on) override { runTimeCounter = on; }
    void ShowRunTime(std::string_view text) override { runTime = text; }
    void ShowStatus(std::string_view text) override { statuses.emplace_back(text); }
    void ShowPortStatus(int port, std::string_view text, int colour, int) override {
        portTexts[port].emplace_back(std::string(text), colour);
    }
    void ResetPortPanels() override { ++panelResets; }
    void ShowPassFailCount(int, int, int) override {}
    void SaveConfiguration() override { ++configSaves; }
    void ReloadSettingSet() override { ++settingReloads; }
    void EndCommandLineRun(int code) override { exitCode = code; }
    void PumpMessages() override {
        // The hook runs inside the controller's own waiting loops, which lets a test change
        // something while the controller is waiting on the test's thread.
        if (onPump) onPump();
    }
    // Notes the requested time and returns at once; neither real time nor the fake clock moves
    // here.
    void WaitWithMessages(std::uint32_t ms) override { waits.push_back(ms); }
    void ShowDeviceInformation(const DeviceInformationView& view) override { deviceViews[view.port] = view; }
    void ShowFinishPrompt(FinishPrompt shown) override {
        prompt = shown;
        // The prompt goes through the same button change as a plain finish, so finishButtons is
        // true whichever of the two calls the controller makes.
        ShowFinishButtons();
    }
    void ScanNoDriveReadRDTErrorHandiling() override { ++rdtNoDriveHandlings; }

    std::function<void()> onPump;
    std::vector<std::uint32_t> waits;
    std::map<int, DeviceInformationView> deviceViews;
    std::optional<FinishPrompt> prompt;
    int rdtNoDriveHandlings = 0;

    // Uses find because the method is const and a port without texts must not gain an entry. Such
    // a port gives an empty string, which the waiting loops take as "nothing shown yet".
    std::string LastText(int port) const {
        auto it = portTexts.find(port);
        return it == portTexts.end() || it->second.empty() ? std::string() : it->second.back().first;
    }
};

// Start's preparation with outcomes set by the test. The three port masks use bit n for the
// 0-based port n: clearing bit 7 of withDevice takes the device from port 7, and setting bit 9 of
// buildFails makes port 9's build fail.
struct FakePreparation final : RunPreparation {
    Export exportResult = Export::Written;
    std::uint32_t withDevice = 0xFFF;
    std::uint32_t buildFails = 0;
    std::uint32_t lostDrives = 0;
    bool libraryScan = true;
    // Atomic because the thread in Start counts it up while the flows on the worker threads may
    // already be reading it.
    std::atomic<int> built{0};
    int libraryCloses = 0;
    int wipes = 0;
    TestLibraryExports exports{};
    // One int per port whose address serves as that port's drive handle. The value matters only in
    // the command log test, where the low byte of the entry yields the drive index.
    std::array<int, kPortCount> driveTokens{};

    bool CheckSerialOverflow() override { return true; }
    Export WriteExportSet() override { return exportResult; }
    bool WipeVolumes(const settings::TestProcedureStruct&) override {
        ++wipes;
        return false;
    }
    bool ScanLibraryDrives() override { return libraryScan; }
    bool PortHasDevice(int port) override { return (withDevice >> port & 1u) != 0; }
    bool FlashIdMatches(int) override { return true; }
    images::PortBuildResult BuildPortRunData(PortRunRecord& record) override {
        images::PortBuildResult result;
        // A port chosen to fail leaves with the default result before its record is touched and
        // before it is counted in built.
        if (buildFails >> record.portIndex & 1u) return result;
        CopyText(record.portSerial, "SN" + std::to_string(1000 + record.portIndex));
        record.ispPackageSize = 16;
        // Each port's package has its own fill byte, 0x40 for port 0 and 0x45 for port 5, so the
        // contents of a saved package tell which port it was taken from.
        for (int i = 0; i < 16; ++i) record.ispPackageImage[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x40 + record.portIndex);
        // Counted only after the record is filled, since the flows compare this number to find out
        // whether every record was ready before they began.
        ++built;
        result.result = 1;
        return result;
    }
    VX4810QT* DeviceOf(int) override { return nullptr; }
    DriveRef LibraryDriveOf(int port) override {
        // A null handle stands for a drive lost after its port was built, so such a port still
        // counts in built although no flow is run for it.
        if (lostDrives >> port & 1u) return nullptr;
        return reinterpret_cast<DriveRef>(&driveTokens[static_cast<std::size_t>(port)]);
    }
    const TestLibraryExports& Exports() override { return exports; }
    void CloseLibraryDrives() override { ++libraryCloses; }
    bool LibraryDriveFound() override { return driveFound; }
    const PassThroughExports* MakerLibrary() override { return &makerLibrary; }
    FlashIdRead ReadFlashIdBlock(int port, std::size_t bytes) override {
        // Counts failed reads as well: a port without an entry in flashIds returns the default
        // result, which the controller has to treat as a failed read.
        ++flashIdReads;
        auto it = flashIds.find(port);
        if (it == flashIds.end()) return {};
        FlashIdRead read = it->second;
        // Fits the prepared block to the size asked for, cutting a longer one and filling a
        // shorter one up with zero bytes.
        read.block.resize(bytes);
        return read;
    }
    std::optional<DriveIdentity> IdentifyPort(int port) override {
        return DriveIdentity{"ISP00042", "Demo NVMe", "SN-ISP-" + std::to_string(port)};
    }

    PassThroughExports makerLibrary{};
    bool driveFound = true;
    int flashIdReads = 0;
    std::map<int, FlashIdRead> flashIds;
};

// Counts each request to the fixture and switches nothing. The different ways to power on have
// separate counters, because the stop and restart tests are about which one is chosen and not only
// that power comes on.
struct FakeStation final : RunStation {
    std::mutex lock;
    std::map<int, bool> lights;
    int idleLights = 0, powerOffs = 0, cutOffs = 0, powerOns = 0, stopPowerOns = 0, formatCycles = 0, reports = 0;
    // One-slot testers in place of the fixture; found again at each power-on while found holds.
    bool oneSlotInUse = false, oneSlotFound = true;
    int oneSlotPowerOns = 0;
    RdtReadPowerState rdtState;
    std::vector<RdtReadPowerPlan> rdtPlans;
    std::array<std::uint8_t, kPortCount> reportedCodes{};

    void SetAllSlotLightsIdle() override { ++idleLights; }
    void SetSlotLight(int slot, bool pass) override {
        std::lock_guard hold(lock);
        // Locked because the workers set their ports' lights from their own threads. Slots count
        // from 1 and ports from 0, so lights[3] belongs to port 2.
        lights[slot] = pass;
    }
    void PowerOffAfterRun() override { ++powerOffs; }
    void CutOffPower() override {
        ++cutOffs;
        // The hook runs before this call returns, so whatever a test does in it has happened
        // before the controller goes on to close the hung port.
        if (onCutOff) onCutOff();
    }
    std::function<void()> onCutOff;
    void PowerOn() override { ++powerOns; }
    void PowerOnAfterStop() override { ++stopPowerOns; }
    bool OneSlotTestersInUse() override { return oneSlotInUse; }
    bool DetectOneSlotTesters() override { return oneSlotFound; }
    // Once forgotten, OneSlotTestersInUse answers false and the next power-on has to take the
    // fixture's path.
    void ForgetOneSlotTesters() override { oneSlotInUse = false; }
    void PowerOnOneSlotTesters() override { ++oneSlotPowerOns; }
    RdtReadPowerState RdtReadPower() override { return rdtState; }
    void ApplyRdtReadPower(const RdtReadPowerPlan& plan) override { rdtPlans.push_back(plan); }
    void PowerCycleForFormat() override { ++formatCycles; }
    void ReportResults(const std::array<std::uint8_t, kPortCount>& codes,
                       const std::array<std::uint16_t, kPortCount>&) override {
        ++reports;
        // Keeps the codes of the latest report only. The 16-bit station words are not stored here;
        // the tests read them through StationResults.
        reportedCodes = codes;
    }
    void PowerCycleForDeferredIsp(std::uint32_t ports) override {
        ++deferredCycles;
        deferredPorts = ports;
    }
    bool PoweredOnForRdtRead() override { return rdtPoweredOn; }
    bool TesterNeedsFullPowerCycle() override { return needsFullCycle; }
    void DeviceChangeStopButton() override { ++deviceChangeStops; }

    int deferredCycles = 0, deviceChangeStops = 0;
    std::uint32_t deferredPorts = 0;
    bool rdtPoweredOn = false, needsFullCycle = false;
};

// How a fake port's flow ends.
struct PortPlan {
    // A port without a plan gets these defaults, so it passes with no error codes.
    bool pass = true;
    std::uint8_t major = 0, sub = 0;
};

// Real controller and real worker threads over fakes, with the test's thread as the UI thread. A
// test sets the fakes, makes a controller, calls Start and polls with RunToEnd. Two times are in
// play: the run's time-outs follow clock_ and come only when a test advances it, while the short
// sleeps are real and just let the workers proceed. Plans, hungPort_ and inputs must be set before
// Start, since the workers read the plans and the hung port without a lock.
class RunControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so the daily logs and ini files of one test cannot add
        // rows or keys to another's.
        folder_ = FreshTestFolder("run_controller_" + CurrentTestName());
        fs::create_directories(folder_ / "File For Linux Tool");
        fs::create_directories(folder_ / "Config");
        form_.inputs.settings.system.SaveLogFile = 1;
        form_.inputs.settings.toolFolder = folder_.string() + "/";
        // One set of records for the whole test. Every controller made in it works on these same
        // records, as it does on the same form, station and folder.
        records_ = MakePortRunRecords();
    }

    std::unique_ptr<RunController> MakeController() {
        auto controller = std::make_unique<RunController>(*records_, form_, preparation_, station_, reporter_, folder_);
        // Stands in for the real flow dispatch. A test with other needs calls SetFlowRunner again
        // before Start and so replaces this one.
        controller->SetFlowRunner([this](FlowContext& context, InitFlow) { return RunPlannedFlow(context); });
        return controller;
    }

    bool RunPlannedFlow(FlowContext& context) {
        const int port = context.record.portIndex;
        // Counts the flows that began while records were still being built. With expectedBuilt_ at
        // its default of 0 the comparison is never true, so the check works only in a test that
        // sets the number.
        flowsStartedBeforeAllBuilt_ += preparation_.built.load() < expectedBuilt_ ? 1 : 0;
        // Shown before the hung port blocks, because the time-out text is appended to the port's
        // last status. The tests wait for this text to arrive before they move the clock.
        context.ShowProgress(40, "Pretest step <4>", 0, kColourGreen);
        if (port == hungPort_) {
            std::unique_lock hold(hungLock_);
            // Waiting on the flag covers both a wake-up without cause and a release that came
            // before this thread got here. The flag is not set back, so a later run with the same
            // hungPort_ would not block but fail at once.
            hungReleased_.wait(hold, [&] { return releaseHung_; });
            hold.unlock();
            // What a cut-off thread shows on its way out never replaces its time-out text.
            if (hungShowsOnExit_) context.ShowProgress(90, "Pretest step <5>", 0, kColourRed);
            // Set just before the flow returns, so it says that the flow is done, not yet that its
            // thread has ended.
            hungReturned_ = true;
            return false;
        }
        // Looks with count first because operator[] would insert an entry for a port without a
        // plan, and several workers look into this map at once.
        const PortPlan plan = plans_.count(port) ? plans_[port] : PortPlan{};
        context.record.majorCode = plan.major;
        context.record.subCode = plan.sub;
        context.record.resultWord = plan.pass ? kResultPassed : kResultFailed;
        context.record.flowOutcome = plan.pass ? FlowOutcome::Passed : FlowOutcome::Failed;
        CopyText(context.record.finalText, plan.pass ? "Pass" : "Fail");
        CopyText(context.record.fwRevisionFull, "FW000123");
        return plan.pass;
    }

    // The UI thread's loop: the finish poll every tick until it disarms itself.
    void RunToEnd(RunController& controller) {
        // The controller leaves the loop by disarming the poll. When a repeat run arms it again
        // within the same poll, the loop simply goes on and covers that run too. The 20000 ticks
        // of at least 1 ms each bound a run that would never close.
        for (int tick = 0; tick < 20000 && form_.finishPoll; ++tick) {
            controller.FinishPoll();
            std::this_thread::sleep_for(1ms);
        }
        // An ASSERT in a helper leaves only the helper: the test is marked as failed, but its next
        // lines still run.
        ASSERT_FALSE(form_.finishPoll) << "the run did not close";
    }

    void ReleaseHung() {
        {
            // The flag changes under the lock the worker checks it with. Otherwise the
            // notification could fall between the worker's check and its sleep, and the worker
            // would never wake.
            std::lock_guard hold(hungLock_);
            releaseHung_ = true;
        }
        hungReleased_.notify_all();
    }

    fs::path DailyLog(const platform::LocalTime& day) const {
        char name[32];
        // Year, month and day are padded with zeros, so day 5 of month 3 ends the name in
        // 0305_000.txt. The day is passed in because the clock may have moved on since the log was
        // written.
        std::snprintf(name, sizeof name, "%04d%02d%02d_000.txt", day.year, day.month, day.day);
        return folder_ / "Log File" / name;
    }

    // Has to stand before scopedClock_, which is built from it: members are built in this order
    // and destroyed in reverse, so the clock outlives its use there.
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    fs::path folder_;
    FakeForm form_;
    FakePreparation preparation_;
    FakeStation station_;
    RecordingReporter reporter_;
    std::unique_ptr<PortRunRecords> records_;
    std::map<int, PortPlan> plans_;
    int expectedBuilt_ = 0;
    std::atomic<int> flowsStartedBeforeAllBuilt_{0};
    // A 0-based port, or -1 when no port is to hang.
    int hungPort_ = -1;
    std::mutex hungLock_;
    std::condition_variable hungReleased_;
    // Guarded by hungLock_.
    bool releaseHung_ = false;
    bool hungShowsOnExit_ = true;
    // Atomic because the worker sets it while the cut-off hook polls it on the UI thread.
    std::atomic<bool> hungReturned_{false};
};

TEST_F(RunControllerTest, TalliesReportCodesLogsAndWorkersReleasedAfterEveryRecordIsBuilt) {
    preparation_.withDevice = 0xFFF & ~(1u << 7);
    preparation_.buildFails = 1u << 9;
    preparation_.lostDrives = 1u << 10;
    plans_[2] = PortPlan{false, 0x31, 0x05};
    plans_[5] = PortPlan{false, 0x42, 0x11};
    // Port 10 is among these ten: its record is built and only afterwards is its drive found lost.
    // Nine flows run in the end.
    expectedBuilt_ = 10;   // 12 less the port without a device and the one whose build failed
    auto controller = MakeController();

    ASSERT_TRUE(controller->Start(0xFFF));
    EXPECT_TRUE(form_.finishPoll);
    EXPECT_TRUE(form_.runTimeCounter);
    EXPECT_TRUE(form_.inRunState);
    EXPECT_TRUE(controller->RunActive());
    RunToEnd(*controller);

    // No worker's flow may begin before the last record is built, so none of the nine flows may
    // have seen fewer than ten.
    EXPECT_EQ(flowsStartedBeforeAllBuilt_.load(), 0);
    // Twelve ports less 7, 9 and 10 leave nine tested; the plans fail ports 2 and 5, which leaves
    // seven passes.
    EXPECT_EQ(controller->TestedCount(), 9);
    EXPECT_EQ(controller->PassCount(), 7);
    EXPECT_EQ(controller->FailCount(), 2);
    EXPECT_EQ(controller->PortReportCodes()[2], 0x31);
    EXPECT_EQ(controller->PortReportCodes()[5], 0x42);
    EXPECT_EQ(controller->PortReportCodes()[0], 0x00);
    EXPECT_EQ(station_.reportedCodes[2], 0x31);
    // The station word holds the major code in its high byte and the sub code in its low byte:
    // 0x42 and 0x11 give 0x4211. A passed port reports 0.
    EXPECT_EQ(controller->StationResults()[5], 0x4211);
    EXPECT_EQ(controller->StationResults()[0], 0);

    const auto& rows = controller->Summaries();
    EXPECT_EQ(rows[0].state, kResultPassed);
    EXPECT_EQ(rows[2].state, kResultFailed);
    EXPECT_EQ(rows[2].major, 0x31);
    // Ports that never ran keep state 0, which is neither a pass nor a fail.
    for (int untested : {7, 9, 10}) EXPECT_EQ(rows[static_cast<std::size_t>(untested)].state, 0) << untested;

    const auto messages = reporter_.Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "port9 inital card parameter error"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "device in port10 lost"), messages.end());

    const auto logRows = DailyLogRows(DailyLog(clock_.Now()));
    ASSERT_EQ(logRows.size(), 9u);
    EXPECT_EQ(logRows.begin()->first, 1);
    EXPECT_EQ(logRows.rbegin()->first, 9);
    // Nine ports ran, and port 11, the highest of them, has the last number whichever worker
    // finished first.
    EXPECT_EQ((*records_)[11].runNumber, 9);

    // The first passing port's package, once.
    EXPECT_EQ(ReadAll(folder_ / "File For Linux Tool" / "MicroCode.bin"), std::string(16, '\x40'));

    EXPECT_EQ(station_.lights.size(), 9u);
    EXPECT_FALSE(station_.lights[3]);
    EXPECT_TRUE(station_.lights[1]);
    EXPECT_EQ(station_.powerOffs, 1);
    EXPECT_EQ(station_.reports, 1);
    EXPECT_EQ(preparation_.libraryCloses, 1);
    EXPECT_FALSE(form_.runTimeCounter);
    EXPECT_TRUE(form_.finishButtons);
    EXPECT_TRUE(form_.startEnabled);
    EXPECT_EQ(form_.configSaves, 1);
    EXPECT_EQ(form_.LastText(4), "Pretest step <4>");
    EXPECT_FALSE(controller->RunActive());
    EXPECT_EQ(controller->LastRunExitCode(), 1);
    EXPECT_FALSE(form_.exitCode.has_value()) << "only a command-line run exits";
}

// A run that never got a worker still closes through the finish handling: the form comes back,
// the stations hear of it and "/s" ends with a failure, but no drive is touched.
TEST_F(RunControllerTest, EmptyRunsCloseWithoutPowerFormattingOrPassText) {
    struct Case {
        const char* name;
        RunPreparation::Export exportResult;
        std::uint32_t buildFails;
    };
    const Case cases[] = {
        {"export failed", RunPreparation::Export::Failed, 0},
        {"every port failed its preparation", RunPreparation::Export::Written, 0xFFF},
    };
    for (const Case& c : cases) {
        // The form is assigned in place, so the new controller gets the same object with nothing
        // left from the case before.
        form_ = FakeForm{};
        form_.inputs.settings.system.SaveLogFile = 1;
        // Formatting is switched on so that the zero counts below come from the run being empty
        // and not from the setting.
        form_.inputs.settings.form.formatChecked = form_.inputs.settings.form.formatVisible = true;
        form_.inputs.commandLineRun = true;
        // station_ lives as long as the test, so its counters are set back by hand for each case.
        station_.powerOffs = station_.reports = station_.formatCycles = 0;
        preparation_.exportResult = c.exportResult;
        preparation_.buildFails = c.buildFails;
        auto controller = MakeController();
        int formatted = 0;
        controller->SetFormatter([&](int, PortRunRecord&) {
            ++formatted;
            return FormatOutcome{true, ""};
        });
        // Start reports success even though no worker will run. The closing, with its exit code,
        // comes from the finish poll.
        ASSERT_TRUE(controller->Start(0xFFF)) << c.name;
        RunToEnd(*controller);
        EXPECT_EQ(form_.exitCode, std::optional<int>(1)) << c.name;
        EXPECT_TRUE(form_.finishButtons) << c.name;
        EXPECT_TRUE(form_.startEnabled) << c.name;
        EXPECT_FALSE(form_.runTimeCounter) << c.name;
        EXPECT_EQ(station_.reports, 1) << c.name;
        EXPECT_EQ(station_.powerOffs, 0) << c.name;
        EXPECT_EQ(station_.formatCycles, 0) << c.name;
        EXPECT_EQ(formatted, 0) << c.name;
        // Goes through all texts a port was shown, since a "Pass" that was soon replaced would be
        // just as wrong.
        for (const auto& [port, texts] : form_.portTexts)
            for (const auto& [text, colour] : texts) EXPECT_EQ(text.find("Pass"), std::string::npos) << c.name;
        EXPECT_EQ(controller->TestedCount(), 0) << c.name;
        EXPECT_FALSE(controller->RunActive()) << c.name;
        platform::IniFile system(folder_ / "System.ini");
        EXPECT_EQ(system.ReadString("INITIAL", "IniName", ""), "Default") << c.name;
    }
}

// "/s" exits 0 only when every selected port ran and passed: a port that Start leaves out is a
// failure the line must see, even when every port that did run passed.
TEST_F(RunControllerTest, UnattendedRunFailsWhenASelectedPortWasLeftOutAtStart) {
    struct Case {
        const char* name;
        std::uint32_t withDevice, buildFails, lostDrives;
        int exitCode;
    };
    const Case cases[] = {
        {"every selected port ran and passed", 0xFFF, 0, 0, 0},
        {"a port's data could not be built", 0xFFF, 1u << 11, 0, 1},
        {"a port's device vanished before Start", 0xFFF & ~(1u << 3), 0, 0, 1},
        {"a port's library drive was lost", 0xFFF, 0, 1u << 6, 1},
    };
    for (const Case& c : cases) {
        form_ = FakeForm{};
        form_.inputs.settings.system.SaveLogFile = 1;
        form_.inputs.commandLineRun = true;
        preparation_.withDevice = c.withDevice;
        preparation_.buildFails = c.buildFails;
        preparation_.lostDrives = c.lostDrives;
        auto controller = MakeController();
        ASSERT_TRUE(controller->Start(0xFFF)) << c.name;
        RunToEnd(*controller);
        EXPECT_EQ(form_.exitCode, std::optional<int>(c.exitCode)) << c.name;
        // A port that was left out stays in the selected mask. The exit code can be 1 although no
        // port failed because this mask and the started one differ.
        EXPECT_EQ(controller->LastSelectedPorts(), 0xFFFu) << c.name;
        // Without port 3 the device mask is 0xFF7. Its complement has bit 3 set, and also all bits
        // above the twelve ports; the 0xFFF in the checks below keeps the comparison to real
        // ports, giving 0xFF7 again.
        const std::uint32_t leftOut = ~c.withDevice | c.buildFails | c.lostDrives;
        EXPECT_EQ(controller->LastStartedPorts(), 0xFFFu & ~leftOut) << c.name;
        EXPECT_EQ(controller->LastPassedPorts(), 0xFFFu & ~leftOut) << c.name << ": the ports that ran all passed";
    }
}

TEST_F(RunControllerTest, HungPortIsCutOffWithItsTimeOutTextAndBlocksTheNextStartUntilItEnds) {
    CopyText(form_.inputs.settings.procedure.FailTimeOut, "10");
    form_.inputs.settings.system.ForceCutOffTimeOut = 20;
    hungPort_ = 3;
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0xFFF));

    // The other eleven end; the hung one keeps the run open.
    for (int tick = 0; tick < 2000 && (controller->masks().Running() != (1u << 3) || form_.LastText(3).empty()); ++tick) {
        controller->FinishPoll();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(controller->masks().Running(), 1u << 3);
    // With eleven ports done and no time passed on the fake clock, another poll must neither close
    // the run nor fire a time-out.
    controller->FinishPoll();
    EXPECT_TRUE(form_.finishPoll);
    EXPECT_FALSE(controller->FailTimeOutFired());

    clock_.Advance(12500ms);   // past the fail time-out (10 s + 2 s)
    controller->FinishPoll();
    EXPECT_TRUE(controller->FailTimeOutFired());
    EXPECT_EQ(station_.cutOffs, 0);
    EXPECT_TRUE(form_.finishPoll) << "the stop request alone does not end a flow that never checks it";

    // With the 12.5 s from before this makes 21.5 s, beyond the forced cut-off at 20 s.
    clock_.Advance(9000ms);    // past the forced cut-off
    controller->FinishPoll();
    EXPECT_EQ(station_.cutOffs, 1);
    EXPECT_TRUE(controller->ForceCutOffDone());
    EXPECT_FALSE(form_.finishPoll);

    EXPECT_EQ(form_.LastText(3), std::string("Pretest step <4>") + kHungPortText);
    EXPECT_EQ(controller->PassCount(), 11);
    EXPECT_EQ(controller->FailCount(), 1);
    EXPECT_EQ(controller->Summaries()[3].state, kResultFailed);
    // 0xF0 is the high byte of the station word 0xF090; the log row below carries the whole word.
    EXPECT_EQ(controller->PortReportCodes()[3], 0xF0);
    const auto rows = DailyLogRows(DailyLog(clock_.Now()));
    ASSERT_EQ(rows.size(), 12u);
    int timeOutRows = 0;
    for (const auto& [number, row] : rows) timeOutRows += row.find("F090(") != std::string::npos;
    EXPECT_EQ(timeOutRows, 1);

    // The thread lives on: its record stays its own and no new run starts.
    EXPECT_TRUE(controller->RunActive());
    const int inputsBefore = form_.inputsTaken;
    EXPECT_FALSE(controller->Start(0xFFF));
    EXPECT_EQ(form_.inputsTaken, inputsBefore);

    ReleaseHung();
    for (int tick = 0; tick < 2000 && controller->RunActive(); ++tick) {
        // The released worker still tries to show a progress text. Pumping here lets that call
        // through while the test waits for the thread, and the next check proves that the text did
        // not reach the panel.
        controller->PumpUiCalls();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(controller->RunActive());
    EXPECT_EQ(form_.LastText(3), std::string("Pretest step <4>") + kHungPortText);
    EXPECT_EQ(controller->masks().Running(), 0u) << "the late worker clears only its own, already cleared, bit";
    // The release flag stays set, so port 3 would otherwise fail at once in the next run and not
    // take its plan.
    hungPort_ = -1;
    EXPECT_TRUE(controller->Start(0xFFF));
    RunToEnd(*controller);
    // The counts go on over the runs of one controller: 11 from the cut-off run and 12 from this
    // one.
    EXPECT_EQ(controller->PassCount(), 23);
}

TEST_F(RunControllerTest, APortCutOffWhoseThreadEndsWhileTheRunClosesIsStillClosedAsHung) {
    CopyText(form_.inputs.settings.procedure.FailTimeOut, "10");
    form_.inputs.settings.system.ForceCutOffTimeOut = 20;
    hungPort_ = 5;
    // The hook below keeps the UI thread busy until the flow has returned. A progress text that
    // waits for the UI thread would then leave the two waiting for each other.
    hungShowsOnExit_ = false;
    // The power goes and the thread ends at once, before the closing reaches its port.
    station_.onCutOff = [this] {
        ReleaseHung();
        while (!hungReturned_) std::this_thread::sleep_for(1ms);
        // hungReturned_ comes just before the flow returns, so this real pause gives the worker
        // time to finish its own ending before the controller goes on with the closing.
        std::this_thread::sleep_for(50ms);
    };
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0xFFF));
    for (int tick = 0; tick < 2000 && (controller->masks().Running() != (1u << 5) || form_.LastText(5).empty()); ++tick) {
        controller->FinishPoll();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(controller->masks().Running(), 1u << 5);
    // One step passes both limits, so a single poll has to handle the fail time-out and the
    // cut-off together.
    clock_.Advance(21000ms);   // past the fail time-out and the forced cut-off
    controller->FinishPoll();
    ASSERT_EQ(station_.cutOffs, 1);
    EXPECT_FALSE(form_.finishPoll);

    EXPECT_EQ(form_.LastText(5), std::string("Pretest step <4>") + kHungPortText);
    // The flow did return by itself in the end, but a port that was cut off keeps the stopped code
    // and not the result of its late return.
    EXPECT_EQ(controller->StationResults()[5], 0xF090);
    EXPECT_EQ(controller->PassCount(), 11);
    EXPECT_EQ(controller->LastPassedPorts(), 0xFFFu & ~(1u << 5));
    // Its thread has ended: nothing of the run lingers.
    EXPECT_FALSE(controller->RunActive());
}

TEST_F(RunControllerTest, RepeatRunsOnlyWhileNoPortFailed) {
    form_.inputs.settings.system.ShowRepeatMP = 1;
    form_.inputs.settings.system.RepeatMPFailStop = 1;
    form_.selected = 0x3;
    auto controller = MakeController();
    controller->SetRepeat(true);
    std::atomic<int> port1Runs{0};
    controller->SetFlowRunner([&](FlowContext& context, InitFlow) {
        // Port 1 passes its first run and fails its second.
        const bool pass = context.record.portIndex != 1 || ++port1Runs == 1;
        context.record.majorCode = pass ? 0 : 0x22;
        context.record.resultWord = pass ? kResultPassed : kResultFailed;
        return pass;
    });

    ASSERT_TRUE(controller->Start(0x3));
    RunToEnd(*controller);   // the passing run starts the next by itself; the failing one ends
    EXPECT_EQ(port1Runs.load(), 2);
    // Two runs but one power-on: the one between them.
    EXPECT_EQ(station_.powerOns, 1);
    // Two ports in two runs; repeat runs add to the counts and do not start them afresh.
    EXPECT_EQ(controller->TestedCount(), 4);
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(form_.finishButtons);
}

// The daily log follows the date, month included, and its numbering goes on from the rows already
// in the day's log, also after a restart of the program.
TEST_F(RunControllerTest, DayAndMonthChangesOpenANewLogWhoseNumberingContinues) {
    form_.selected = 0x3;
    const platform::LocalTime january = clock_.Now();
    {
        // Lives in its own block, so this controller is gone before the next one is made over the
        // same records and folder.
        auto controller = MakeController();
        ASSERT_TRUE(controller->Start(0x3));
        RunToEnd(*controller);
        clock_.Advance(std::chrono::hours(24 * 31));   // the same day number a month on
        ASSERT_TRUE(controller->Start(0x3));
        RunToEnd(*controller);
    }
    const platform::LocalTime february = clock_.Now();
    // Guards the test's own premise: 31 days lead to the same day number only if the starting
    // month has 31 days. With equal day numbers, a log chosen by day alone would not change.
    ASSERT_EQ(february.day, january.day);
    ASSERT_NE(february.month, january.month);
    {
        auto controller = MakeController();   // the program started again on the same day
        ASSERT_TRUE(controller->Start(0x3));
        RunToEnd(*controller);
    }
    const auto januaryRows = DailyLogRows(DailyLog(january));
    const auto februaryRows = DailyLogRows(DailyLog(february));
    EXPECT_EQ(januaryRows.size(), 2u);
    // Two runs of two ports in the second month. The new controller wrote the later two rows as
    // numbers 3 and 4, which it can only know from the rows already in the file.
    ASSERT_EQ(februaryRows.size(), 4u);
    EXPECT_EQ(februaryRows.begin()->first, 1);
    EXPECT_EQ(februaryRows.rbegin()->first, 4);
}

TEST_F(RunControllerTest, StopAndRestartPerPowerMode) {
    struct Power {
        // The case table fills these in this order, so {0, 1, 0, 1} means no plain power-on, one
        // power-on after stop, none for one-slot testers and one reset of the panels.
        int powerOns = 0, stopPowerOns = 0, oneSlotPowerOns = 0, panelResets = 0;
        bool operator==(const Power&) const = default;
    };
    struct Case {
        const char* name;
        int useInboxDriver;
        bool doNotPowerOff, usbBridge, oneSlot;
        Power stop, restart;
    };
    const Case cases[] = {
        {"inbox driver", 1, false, false, false, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"do not power off", 0, true, false, false, {}, {}},
        // Stop's power-on re-enumerates a PCIe-switch fixture; a restart presses Power On.
        {"fixture", 0, false, false, false, {0, 1, 0, 1}, {1, 0, 0, 1}},
        {"USB bridge", 0, false, true, false, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"one-slot testers", 0, false, false, true, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            // Clears the counts of panel resets and setting reloads; the station's counters need
            // the lines further down.
            form_ = FakeForm{};
            form_.inputs.settings.system.UseInboxDriver = c.useInboxDriver;
            form_.inputs.settings.usbBridgeMode = c.usbBridge;
            form_.inputs.doNotPowerOff = c.doNotPowerOff;
            form_.selected = 0x1;
            station_.powerOns = station_.stopPowerOns = station_.oneSlotPowerOns = 0;
            station_.oneSlotInUse = c.oneSlot;
            auto controller = MakeController();
            if (restart) controller->Restart();
            else controller->Stop();
            const std::string what = std::string(c.name) + (restart ? " restart" : " stop");
            const Power done{station_.powerOns, station_.stopPowerOns, station_.oneSlotPowerOns, form_.panelResets};
            EXPECT_EQ(done, restart ? c.restart : c.stop) << what;
            EXPECT_EQ(form_.settingReloads, 1) << what;
            EXPECT_EQ(controller->Running(), restart) << what;
            // A restart starts a run by itself, which must be brought to its end before this
            // controller is destroyed and the next one uses the same records.
            if (restart) RunToEnd(*controller);
            else EXPECT_TRUE(form_.idleButtons) << what;
        }
    }

    // A restart whose one-slot testers are no longer found starts nothing, powers nothing and
    // leaves them; the next power-on goes through the fixture's button.
    form_ = FakeForm{};
    station_.powerOns = station_.stopPowerOns = station_.oneSlotPowerOns = 0;
    station_.oneSlotInUse = true;
    station_.oneSlotFound = false;
    auto controller = MakeController();
    controller->Restart();
    EXPECT_FALSE(controller->Running());
    const auto messages = reporter_.Messages();
    EXPECT_EQ(messages.back(), "Cannot find 1 slot tester 582");
    EXPECT_FALSE(station_.oneSlotInUse);
    EXPECT_EQ(station_.oneSlotPowerOns + station_.powerOns, 0);
    controller->Stop();
    EXPECT_EQ(station_.stopPowerOns, 1);
}

// What a station is told of each port after a run: no codes for a port the run passed, its own
// codes for one it failed, and nothing while a worker still holds the records.
TEST_F(RunControllerTest, EachPortsStationAnswerFollowsTheRunsOutcome) {
    plans_[1] = PortPlan{false, 0x31, 0x05};
    auto controller = MakeController();
    // Keeps one worker alive for certain, so the first answer is checked while a thread exists
    // even if port 1 has already failed with its codes in the record.
    hungPort_ = 2;
    ASSERT_TRUE(controller->Start(0x7));
    EXPECT_EQ(controller->LastPortAnswer(1).major, 0) << "a worker lives: nothing to read";
    ReleaseHung();
    RunToEnd(*controller);
    // RunToEnd returns when the run is closed, which can be shortly before the last thread has
    // ended. Until then the answers stay empty.
    for (int tick = 0; tick < 2000 && controller->WorkersAlive(); ++tick) std::this_thread::sleep_for(1ms);

    const PortAnswer passed = controller->LastPortAnswer(0);
    EXPECT_EQ(passed.major, 0);
    EXPECT_EQ(passed.sub, 0);
    const PortAnswer failed = controller->LastPortAnswer(1);
    EXPECT_EQ(failed.major, 0x31);
    EXPECT_EQ(failed.sub, 0x05);
    // Indexes just past either end of the ports get an answer without codes and do not reach into
    // the records.
    EXPECT_EQ(controller->LastPortAnswer(kPortCount).major, 0);
    EXPECT_EQ(controller->LastPortAnswer(-1).message, "");
}

TEST_F(RunControllerTest, PostRunFormattingTakesPassedPortsOnlyAndChecksItsResult) {
    form_.inputs.settings.form.formatChecked = form_.inputs.settings.form.formatVisible = true;
    form_.inputs.commandLineRun = true;
    plans_[1] = PortPlan{false, 0x31, 0x02};
    auto controller = MakeController();
    std::vector<int> formatted;
    controller->SetFormatter([&](int port, PortRunRecord& record) {
        formatted.push_back(port);
        // Only port 2's format fails, after its flow has passed, so its pass has to be taken back.
        if (port != 2) return FormatOutcome{true, ""};
        (void)record;
        return FormatOutcome{false, "Format Target Disk Fail", 0x82};
    });
    ASSERT_TRUE(controller->Start(0x7));
    RunToEnd(*controller);
    EXPECT_EQ(formatted, (std::vector<int>{0, 2}));
    EXPECT_EQ(station_.formatCycles, 1);
    // rfind with position 0 looks only at the start of the text, so this asks whether the text
    // begins this way.
    EXPECT_EQ(form_.LastText(0).rfind("Pass! Firmware : FW000123", 0), 0u);
    EXPECT_EQ(form_.LastText(2), "Format Target Disk Fail");
    EXPECT_EQ(form_.portTexts[2].back().second, kColourRed);
    EXPECT_EQ(form_.LastText(1), "Pretest step <4>") << "a failed port keeps its text";
    // The flows passed ports 0 and 2 and failed port 1. The failed format moves port 2 from the
    // passes to the fails.
    EXPECT_EQ(controller->PassCount(), 1);
    EXPECT_EQ(controller->FailCount(), 2);
    EXPECT_EQ(form_.exitCode, std::optional<int>(1));
    // The stations hear the format's failure, not the flow's pass.
    EXPECT_EQ(controller->StationResults()[2], 0x6782);
    EXPECT_EQ(controller->PortReportCodes()[2], 0x67);
    EXPECT_EQ(controller->StationResults()[0], 0);

    // Without a formatter nothing is formatted and the passes stand.
    form_.exitCode.reset();
    // The form still asks for formatting, so what this run leaves out is due to the missing
    // formatter alone.
    auto plain = MakeController();
    ASSERT_TRUE(plain->Start(0x1));
    RunToEnd(*plain);
    EXPECT_EQ(form_.exitCode, std::optional<int>(0));
}

TEST_F(RunControllerTest, SerialIndicatorFilesAndThePsidFileReadableByItsOwnerOnly) {
    form_.inputs.settings.system.ENSNINDICATOR = 2;
    form_.selected = 0x3;
    auto controller = MakeController();
    controller->SetFlowRunner([](FlowContext& context, InitFlow) {
        const int port = context.record.portIndex;
        // A count of -1 stands for an unknown one and must come out as FAIL, while 77 is written
        // as a number. The file's sections count ports from 1, so port 0 is found under Port1.
        context.record.spareCount = port == 0 ? 77 : -1;
        // 4 + 1 + 27 characters make 32, copied without a terminating zero. The port's digit shows
        // that each section got its own port's text.
        const std::string psid = "PSID" + std::to_string(port) + std::string(27, 'Z');
        std::copy(psid.begin(), psid.end(), context.record.mpInfoIdText.begin());
        context.record.resultWord = kResultPassed;
        return true;
    });
    ASSERT_TRUE(controller->Start(0x3));
    RunToEnd(*controller);
    platform::IniFile spare(folder_ / "TLC_Avaliaible_SpareBlockNumber.txt");
    EXPECT_EQ(spare.ReadString("Port1", "SpareblockInfo", ""), "77");
    EXPECT_EQ(spare.ReadString("Port2", "SpareblockInfo", ""), "FAIL");
    platform::IniFile psid(folder_ / "GetPSID.txt");
    EXPECT_EQ(psid.ReadString("Port2", "PSID", ""), "PSID1" + std::string(27, 'Z'));
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "GetPSID.txt").c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type: read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The flows other than the MP run (clear SMART, dumps, the same-grade check) pass with the run
// word left at "failed": the stations hear the port's outcome, a pass.
TEST_F(RunControllerTest, StationsHearAPassFromAFlowThatLeavesTheRunWordAtFailed) {
    auto controller = MakeController();
    controller->SetFlowRunner([](FlowContext& context, InitFlow) {
        context.record.resultWord = kResultFailed;
        // A code is left in the record on purpose: the station word must still be 0, because the
        // flow's outcome decides and not the leftover codes.
        context.record.majorCode = 0x70;
        context.record.subCode = 0;
        context.record.flowOutcome = FlowOutcome::Passed;
        return true;
    });
    ASSERT_TRUE(controller->Start(0x1));
    RunToEnd(*controller);
    EXPECT_EQ(controller->StationResults()[0], 0);
    EXPECT_EQ(controller->LastPassedPorts(), 0x1u);
}

TEST_F(RunControllerTest, AFlowThatFailsSilentlyLeavesItsReasonOnThePanel) {
    auto controller = MakeController();
    // As the dispatch fails a flow this build does not carry: a reason, nothing shown.
    controller->SetFlowRunner([](FlowContext& context, InitFlow) {
        // The flow gives no progress text at all, so the controller has to put this reason on the
        // panel itself, in red.
        context.worker.flowErrorText = "DllInitialFlow not available";
        return false;
    });
    ASSERT_TRUE(controller->Start(0x1));
    RunToEnd(*controller);
    EXPECT_EQ(form_.LastText(0), "DllInitialFlow not available");
    EXPECT_EQ(form_.portTexts[0].back().second, kColourRed);
}

// MP-no-reset mode: the ports whose ISP was left to the end are power-cycled once and each is
// passed only when its drive answers in its ISP.
TEST_F(RunControllerTest, DeferredIspBringUpPassesOnlyDrivesThatAnswerInTheirIsp) {
    form_.inputs.settings.system.MpNoResetCPU = 1;
    form_.inputs.settings.system.StartPortIndex = 4;
    form_.selected = 0xF;
    std::vector<std::uint8_t> isp(2048, 0), mpisp(2048, 0);
    // Byte 4 of the block tells the drive's mode. Port 0 gets the run-mode value and port 1
    // another one, so both reads succeed but only port 0 may pass.
    isp[4] = kRunModeIsp;
    // A mark to recognise the block by when the saved file is read back.
    isp[100] = 0x5A;
    mpisp[4] = 1;
    preparation_.flashIds[0] = FlashIdRead{true, isp};
    preparation_.flashIds[1] = FlashIdRead{true, mpisp};
    // Port 2's read fails (no entry); port 3 was not deferred.
    auto controller = MakeController();
    controller->SetFlowRunner([](FlowContext& context, InitFlow) {
        const int port = context.record.portIndex;
        // Ports 0, 1 and 2 are marked, which gives the mask 0x7 that the power cycle receives.
        if (port < 3) context.settings.masks->MarkDeferredIsp(port);
        context.record.resultWord = kResultPassed;
        CopyText(context.record.fwRevisionFull, "FW000123");
        context.record.totalFBlockBad = 12;
        context.record.spareFBlock = 34;
        return true;
    });
    ASSERT_TRUE(controller->Start(0xF));
    RunToEnd(*controller);

    EXPECT_EQ(station_.deferredCycles, 1);
    EXPECT_EQ(station_.deferredPorts, 0x7u);
    // One read for each deferred port, the failed one included; port 3 is not read.
    EXPECT_EQ(preparation_.flashIdReads, 3);
    EXPECT_EQ(form_.LastText(0), "Pass! Firmware : FW000123 \r\nPretest Total FBlock Bad:12, Spare FBlock:34");
    EXPECT_EQ(form_.portTexts[0].back().second, kColourGreen);
    ASSERT_EQ(form_.deviceViews.count(0), 1u);
    // Port index 0 with StartPortIndex 4: the label the device scan gives the same port.
    EXPECT_EQ(form_.deviceViews[0].deviceLabel, "[Port4]FW Rev:ISP00042\rMN:Demo NVMe\rSN:SN-ISP-0");
    EXPECT_EQ(form_.deviceViews[0].modeText, "ISP");
    EXPECT_EQ(form_.LastText(1), "Fail! ISP can not bring up");
    EXPECT_EQ(form_.LastText(2), "Read Flash ID fail");
    EXPECT_EQ(form_.portTexts[2].back().second, kColourRed);
    EXPECT_TRUE(station_.lights[1]);
    EXPECT_FALSE(station_.lights[2]);
    EXPECT_FALSE(station_.lights[3]);
    EXPECT_TRUE(station_.lights[4]) << "a port that was not deferred keeps the light its worker set";
    // The file name carries the 0-based port index, unlike the panel label, which adds
    // StartPortIndex.
    const std::string kept = ReadAll(folder_ / "Port0_ReadFlashID.bin");
    ASSERT_EQ(kept.size(), 2048u);
    EXPECT_EQ(static_cast<std::uint8_t>(kept[100]), 0x5A);
    EXPECT_FALSE(fs::exists(folder_ / "Port2_ReadFlashID.bin"));
    EXPECT_EQ(controller->PassCount(), 2);
    EXPECT_EQ(controller->FailCount(), 2);
    // Bits 0 and 3: port 0 answered in its ISP, and port 3 was not deferred and keeps its pass.
    // Ports 1 and 2 lose the pass their flows had given them.
    EXPECT_EQ(controller->LastPassedPorts(), 0x9u);
    // The marks must be gone after the bring-up, or the next run would treat these ports as
    // deferred again.
    EXPECT_EQ(controller->masks().DeferredIsp(), 0u);

    // Outside MP-no-reset mode nothing is power-cycled.
    form_.inputs.settings.system.MpNoResetCPU = 0;
    ASSERT_TRUE(controller->Start(0xF));
    RunToEnd(*controller);
    // The flow marks ports 0 to 2 in this run as well, so it is the setting and not a lack of
    // marks that keeps the count at 1.
    EXPECT_EQ(station_.deferredCycles, 1);
}

struct CommandLogCalls {
    std::mutex lock;
    std::vector<std::pair<int, int>> indexAndPort;
};
// Global because the library's export is a plain function pointer, which leaves no way to pass the
// test's own object to the callback.
CommandLogCalls g_commandLogCalls;

std::int32_t RecordCommandLogPath(std::int32_t index, std::int32_t port, std::int32_t level, char*) {
    std::lock_guard hold(g_commandLogCalls.lock);
    // Keeps only the calls made at level 2, the debug level the second run sets.
    if (level == 2) g_commandLogCalls.indexAndPort.emplace_back(index, port);
    return 0;
}

TEST_F(RunControllerTest, StartOpensACommandLogPerPortAtTheDebugLevelAndWaitsBeforeTheFinishPoll) {
    form_.selected = 0x6;
    preparation_.makerLibrary.dll_VTLSetCmdLogPath = RecordCommandLogPath;
    // The entry for port 1 is 0x104: the low byte 4 less one gives drive index 3, and port 2
    // likewise gives 4. The bit above the low byte shows that the rest of the entry is ignored.
    for (int port = 0; port < kPortCount; ++port) preparation_.driveTokens[static_cast<std::size_t>(port)] = 0x100 + port + 3;
    auto controller = MakeController();

    auto commandLogs = [&] {
        std::set<std::string> logs;
        // If the folder cannot be opened the iterator is at its end at once, and the result is an
        // empty set, not an exception.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder_ / "Log File", ignored))
            if (entry.path().filename().string().find("_CMD_") != std::string::npos)
                logs.insert(entry.path().filename().string());
        return logs;
    };
    ASSERT_TRUE(controller->Start(0x6));
    RunToEnd(*controller);
    EXPECT_TRUE(commandLogs().empty()) << "debug level 0";
    EXPECT_EQ(form_.waits, (std::vector<std::uint32_t>{250}));

    form_.inputs.settings.system.ENLINUXDEBUG = 2;
    g_commandLogCalls.indexAndPort.clear();
    std::mutex seenLock;
    std::map<int, std::string> flowLogs;
    controller->SetFlowRunner([&](FlowContext& context, InitFlow) {
        // Two workers write to the same map, so each takes the lock first.
        std::lock_guard hold(seenLock);
        flowLogs[context.record.portIndex] = context.worker.commandLogPath;
        context.record.resultWord = kResultPassed;
        return true;
    });
    ASSERT_TRUE(controller->Start(0x6));
    RunToEnd(*controller);
    const std::set<std::string> logs = commandLogs();
    ASSERT_EQ(logs.size(), 2u);
    // The set is sorted by name, so the first entry is port 1's log and the last is port 2's.
    EXPECT_EQ(logs.begin()->rfind("Port1_CMD_", 0), 0u);
    EXPECT_EQ(logs.rbegin()->rfind("Port2_CMD_", 0), 0u);
    // The flow's trace joins its port's command log.
    EXPECT_EQ(fs::path(flowLogs[2]).filename().string(), *logs.rbegin());
    // The library hears the 0-based drive index from the low byte of the port's drive entry.
    EXPECT_EQ(g_commandLogCalls.indexAndPort, (std::vector<std::pair<int, int>>{{3, 1}, {4, 2}}));
}

TEST_F(RunControllerTest, UnattendedNoCloseRunWaitsForTheHaltFileThenExits) {
    form_.inputs.commandLineRun = true;
    form_.inputs.noCloseRequested = true;
    form_.selected = 0x1;
    auto controller = MakeController();
    int pumpsWithHaltFile = 0;
    form_.onPump = [&] {
        // Pumps before the halt file exists are let pass; only those made while the controller is
        // waiting on the file are counted.
        if (!fs::exists(folder_ / "HaltOnError.dbg")) return;
        EXPECT_FALSE(form_.exitCode.has_value()) << "the program exits only once the file is gone";
        // The first pump leaves the file in place and the second removes it, which proves that the
        // controller keeps waiting. The test's thread is inside the controller by then, so this
        // hook has to end the wait.
        if (++pumpsWithHaltFile == 2) fs::remove(folder_ / "HaltOnError.dbg");
    };
    ASSERT_TRUE(controller->Start(0x1));
    RunToEnd(*controller);
    EXPECT_EQ(pumpsWithHaltFile, 2);
    EXPECT_EQ(form_.exitCode, std::optional<int>(0));

    // Without "/noClose" there is no halt file.
    form_.exitCode.reset();
    form_.inputs.noCloseRequested = false;
    pumpsWithHaltFile = 0;
    ASSERT_TRUE(controller->Start(0x1));
    RunToEnd(*controller);
    EXPECT_EQ(pumpsWithHaltFile, 0);
    EXPECT_EQ(form_.exitCode, std::optional<int>(0));
}

TEST_F(RunControllerTest, TheFinishShowsTheChangeDevicePromptWhenTheStationAsksForIt) {
    form_.inputs.settings.system.ShowChangeDeviceDialog = 1;
    form_.selected = 0x1;
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0x1));
    RunToEnd(*controller);
    EXPECT_EQ(form_.prompt, std::optional<FinishPrompt>(FinishPrompt::ChangeDevice));
}

TEST_F(RunControllerTest, StopAfterAnRdtPowerOnCyclesTheTesterOnlyWhenItsBridgesLostDrives) {
    struct Case {
        const char* name;
        bool rdtPoweredOn, needsFullCycle;
        // The two outcomes exclude each other: Stop either makes the full device-change cycle or
        // restores power the usual way. The full cycle needs both flags, the read-out power-on and
        // the lost drives.
        int deviceChangeStops, restores;
    };
    const Case cases[] = {
        {"not powered for a read-out", false, true, 0, 1},
        {"bridges agree", true, false, 0, 1},
        {"bridges lost drives", true, true, 1, 0},
    };
    for (const Case& c : cases) {
        station_.rdtPoweredOn = c.rdtPoweredOn;
        station_.needsFullCycle = c.needsFullCycle;
        station_.deviceChangeStops = station_.stopPowerOns = 0;
        form_.settingReloads = 0;
        auto controller = MakeController();
        controller->Stop();
        EXPECT_EQ(station_.deviceChangeStops, c.deviceChangeStops) << c.name;
        EXPECT_EQ(station_.stopPowerOns, c.restores) << c.name;
        EXPECT_EQ(form_.settingReloads, 1) << c.name;
    }
}

TEST_F(RunControllerTest, AnRdtReadOutWithoutLibraryDrivesRestoresTheRdtPage) {
    struct Case {
        const char* name;
        RunKind kind;
        // The library scan fails in every case. This flag tells a scan that found no drive at all
        // from one that found some, and only the former in a read-out restores the page.
        bool driveFound;
        int handlings;
    };
    const Case cases[] = {
        {"read-out, no drive", RunKind::ReadRdt, false, 1},
        {"read-out, counts differ", RunKind::ReadRdt, true, 0},
        {"MP run, no drive", RunKind::Mp, false, 0},
    };
    for (const Case& c : cases) {
        form_.rdtNoDriveHandlings = 0;
        station_.rdtPlans.clear();
        // A power-on still pending for the read-out is what gives the controller a tester to
        // switch off when Start fails.
        station_.rdtState = {.fixtureReady = true, .oneButton = false, .powerOnPending = true};
        form_.inputs.settings.system.RDTTurnOnStop = 1;
        preparation_.libraryScan = false;
        preparation_.driveFound = c.driveFound;
        auto controller = MakeController();
        EXPECT_FALSE(controller->Start(0xFFF, c.kind)) << c.name;
        EXPECT_EQ(form_.rdtNoDriveHandlings, c.handlings) << c.name;
        // The tester goes off before the page's buttons come back.
        ASSERT_EQ(station_.rdtPlans.size(), static_cast<std::size_t>(c.handlings)) << c.name;
        if (c.handlings) {
            EXPECT_EQ(station_.rdtPlans[0].step, RdtPowerStep::TesterOffRescan) << c.name;
        }
        // A Start that was refused must hand the button back, or the operator could not try again.
        EXPECT_TRUE(form_.startEnabled) << c.name;
        EXPECT_FALSE(controller->Running()) << c.name;
    }
}

}  // namespace
}  // namespace fabtool::engine::control
