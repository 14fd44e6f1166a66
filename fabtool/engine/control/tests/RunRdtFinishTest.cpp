// The end of an RDT read-out and of a normal run as the form sees it: each port's RDT record,
// cell thresholds and read status handed over once, a hung port's entry a failed read, the power
// step and the form's finish called after the run is gone; a normal run hands over its summaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "FreshTestFolder.h"
#include "QuietRunForm.h"
#include "RunControl.h"
#include "platform/Clock.h"

namespace fabtool::engine::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds copies, because the form is handed spans, which do not own the bytes they show.
struct StoredRdt {
    std::vector<std::uint8_t> record, thresholds, status;
};

struct Form final : QuietRunForm {
    std::map<int, StoredRdt> stored;
    int rdtFinishes = 0, normalFinishes = 0;
    bool runGoneAtRdtFinish = false;
    PortResultSummaryTable summaries{};
    // Set by MakeController and called from inside the finish callback, so the controller it
    // points to must still exist then.
    std::function<bool()> runGone;

    // Returns at once, so a wait asked for by the controller costs the test no time.
    void WaitWithMessages(std::uint32_t) override {}
    void StorePortRdtResult(int port, std::span<const std::uint8_t> record, std::span<const std::uint8_t> thresholds,
                            std::span<const std::uint8_t> status) override {
        // The map alone would hide a second hand-over by overwriting the first, so the repeat is
        // caught here. A test that runs twice must clear the map in between.
        EXPECT_EQ(stored.count(port), 0u) << "port " << port << " stored twice";
        stored[port] = StoredRdt{{record.begin(), record.end()}, {thresholds.begin(), thresholds.end()},
                                 {status.begin(), status.end()}};
    }
    void ReadRdtRunFinished() override {
        ++rdtFinishes;
        // Asked during the callback itself. After RunToEnd the run is gone in any case, so a later
        // check could not prove the order.
        runGoneAtRdtFinish = runGone && runGone();
    }
    void NormalRunFinished(const PortResultSummaryTable& rows) override {
        ++normalFinishes;
        summaries = rows;
    }
};

// Each preparation step succeeds without a library or a drive, which leaves the controller's own
// handling of the run's end as the thing tested.
struct Preparation final : RunPreparation {
    TestLibraryExports exports{};
    std::array<int, kPortCount> tokens{};
    std::uint32_t withDevice = 0xFFF;
    bool CheckSerialOverflow() override { return true; }
    Export WriteExportSet() override { return Export::Written; }
    bool WipeVolumes(const settings::TestProcedureStruct&) override { return false; }
    bool ScanLibraryDrives() override { return true; }
    // The shift binds tighter than the mask, so this tests the port's own bit: with 0xDFF, port 9
    // has no device and the other eleven do.
    bool PortHasDevice(int port) override { return (withDevice >> port & 1u) != 0; }
    bool FlashIdMatches(int) override { return true; }
    images::PortBuildResult BuildPortRunData(PortRunRecord&) override {
        images::PortBuildResult result;
        result.result = 1;
        return result;
    }
    VX4810QT* DeviceOf(int) override { return nullptr; }
    // The address of the port's token serves as a drive reference that is not null and differs
    // between ports. It points to a plain int, so nothing may read a drive through it.
    DriveRef LibraryDriveOf(int port) override { return reinterpret_cast<DriveRef>(&tokens[static_cast<std::size_t>(port)]); }
    const TestLibraryExports& Exports() override { return exports; }
    void CloseLibraryDrives() override {}
};

struct Station final : RunStation {
    int powerOffs = 0;
    void SetAllSlotLightsIdle() override {}
    void SetSlotLight(int, bool) override {}
    void PowerOffAfterRun() override { ++powerOffs; }
    void CutOffPower() override {}
    void PowerOn() override { ++powerOns; }
    void PowerCycleForFormat() override {}
    void ReportResults(const std::array<std::uint8_t, kPortCount>&, const std::array<std::uint16_t, kPortCount>&) override {}
    RdtReadPowerState RdtReadPower() override { return state; }
    // Records the plan without acting on it, so a test can check both the chosen step and that it
    // was applied once.
    void ApplyRdtReadPower(const RdtReadPowerPlan& plan) override { rdtPlans.push_back(plan); }
    RdtReadPowerState state{.fixtureReady = true};
    std::vector<RdtReadPowerPlan> rdtPlans;
    int powerOns = 0;
};

class RunRdtFinishTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = FreshTestFolder("run_rdt_finish_" + CurrentTestName());
        fs::create_directories(folder_ / "File For Linux Tool");
        // The settings keep the folder as text and get a trailing slash here, while the controller
        // receives the same folder as a path.
        form_.inputs.settings.toolFolder = folder_.string() + "/";
        records_ = MakePortRunRecords();
    }

    std::unique_ptr<RunController> MakeController() {
        auto controller = std::make_unique<RunController>(*records_, form_, preparation_, station_, reporter_, folder_);
        // The lambda needs the raw pointer because the unique_ptr is moved out to the caller. Each
        // new controller replaces the hook of the one before.
        RunController* raw = controller.get();
        form_.runGone = [raw] { return !raw->Running(); };
        // Each port's read leaves a record with its port number in it, thresholds and a status.
        controller->SetFlowRunner([this](FlowContext& context, InitFlow flow) {
            {
                // The runner is called for several ports at once on their own threads, so the
                // shared map needs the lock. The tests read it after the run has closed.
                std::lock_guard hold(flowsLock_);
                flows_[context.record.portIndex] = flow;
            }
            PortRunRecord& r = context.record;
            const int port = r.portIndex;
            if (port == hungPort_) {
                std::unique_lock hold(hungLock_);
                // The predicate covers a release that comes before the wait starts; a notification
                // alone could be missed and leave the thread waiting.
                hungReleased_.wait(hold, [&] { return releaseHung_; });
                return false;
            }
            std::copy_n("RDT@", 4, r.rdtResult.begin());
            // Marks in the middle and in the last byte, both made from the port number, show up a
            // record that was cut short or given to the wrong port. Port 11 leaves 0xAB and 11.
            r.rdtResult[100] = static_cast<std::uint8_t>(0xA0 + port);
            r.rdtResult[kRdtResultBytes - 1] = static_cast<std::uint8_t>(port);
            r.rdtChCeThresholds.fill(static_cast<std::uint8_t>(0x30 + port));
            // Port 4 is the one that fails, with codes 32 and 2; the others report zero codes and
            // a serial text.
            if (port == 4) SetRdtReadStatus(r.rdtReadStatus, 32, 2, "", "");
            else SetRdtReadStatus(r.rdtReadStatus, 0, 0, "S0123", "");
            // The result word, the flow outcome and the return value must tell the same story for
            // a port, so all three turn on the same test for port 4.
            r.resultWord = port != 4 ? kResultPassed : kResultFailed;
            r.flowOutcome = port != 4 ? FlowOutcome::Passed : FlowOutcome::Failed;
            return port != 4;
        });
        return controller;
    }

    void RunToEnd(RunController& controller) {
        // Drives the finish poll by hand, as the form would, until the controller clears
        // finishPoll. The sleep is real time and gives the port threads a chance to finish; the
        // tick limit turns a run that never closes into a failure.
        for (int tick = 0; tick < 20000 && form_.finishPoll; ++tick) {
            controller.FinishPoll();
            std::this_thread::sleep_for(1ms);
        }
        // A failed assertion returns from this helper only, so the test that called it still runs
        // its remaining checks.
        ASSERT_FALSE(form_.finishPoll) << "the run did not close";
    }

    platform::FakeClock clock_;
    // Declared after the clock it installs, and so destroyed before it.
    platform::ScopedClock scopedClock_{clock_};
    fs::path folder_;
    Form form_;
    Preparation preparation_;
    Station station_;
    RecordingReporter reporter_;
    std::unique_ptr<PortRunRecords> records_;
    std::mutex flowsLock_;
    std::map<int, InitFlow> flows_;
    // No port has the index -1, so no flow hangs unless a test sets this.
    int hungPort_ = -1;
    std::mutex hungLock_;
    std::condition_variable hungReleased_;
    bool releaseHung_ = false;
};

TEST_F(RunRdtFinishTest, EveryPortsRecordThresholdsAndStatusReachTheFormOnceTheRunIsGone) {
    struct Case {
        const char* name;
        std::int32_t cellThresholds;
    };
    for (const Case c : {Case{"thresholds off", 0}, Case{"thresholds on", 1}}) {
        // The form and station outlive both passes. Without clearing, the second pass would report
        // stored twice and count two finishes and two power plans.
        form_.stored.clear();
        form_.rdtFinishes = 0;
        station_.rdtPlans.clear();
        form_.inputs.settings.system.EnRDTCHCETH = c.cellThresholds;
        // Clears bit 9, which leaves 0xDFF: eleven ports with a drive, the number of entries
        // expected below.
        preparation_.withDevice = 0xFFF & ~(1u << 9);
        auto controller = MakeController();
        ASSERT_TRUE(controller->Start(0xFFF, RunKind::ReadRdt)) << c.name;
        EXPECT_TRUE(controller->ReadingRdt()) << c.name;
        RunToEnd(*controller);
        EXPECT_FALSE(controller->ReadingRdt()) << c.name;

        EXPECT_EQ(flows_[0], InitFlow::DllCheckRdtResult) << c.name;
        ASSERT_EQ(form_.stored.size(), 11u) << c.name;
        EXPECT_EQ(form_.stored.count(9), 0u) << c.name << ": a port without a drive has no entry";
        for (const auto& [port, entry] : form_.stored) {
            ASSERT_EQ(entry.record.size(), kRdtResultBytes) << c.name;
            EXPECT_EQ(entry.record[100], 0xA0 + port) << c.name;
            EXPECT_EQ(entry.record[kRdtResultBytes - 1], port) << c.name;
            ASSERT_EQ(entry.status.size(), 75u) << c.name;
            // The setting decides whether the 48 threshold bytes are handed over, although the
            // flow fills them in both passes. With it off, the span must be empty, not zeroed.
            if (c.cellThresholds) {
                ASSERT_EQ(entry.thresholds.size(), 48u) << c.name;
                EXPECT_EQ(entry.thresholds[47], 0x30 + port) << c.name;
            } else {
                EXPECT_TRUE(entry.thresholds.empty()) << c.name;
            }
        }
        EXPECT_EQ(form_.stored[0].status[0], 0);
        // In the status block the two codes come first and the first text starts at byte 2.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&form_.stored[0].status[2])), "S0123");
        EXPECT_EQ(form_.stored[4].status[0], 32) << c.name << ": the library's check code travels";
        EXPECT_EQ(form_.stored[4].status[1], 2) << c.name;

        EXPECT_EQ(form_.rdtFinishes, 1) << c.name;
        EXPECT_TRUE(form_.runGoneAtRdtFinish) << c.name;
        ASSERT_EQ(station_.rdtPlans.size(), 1u) << c.name;
        EXPECT_EQ(station_.rdtPlans[0].step, RdtPowerStep::TesterOffKeepPanels) << c.name;
        EXPECT_EQ(station_.powerOffs, 0) << c.name << ": the read-out's own power step decides";
        EXPECT_EQ(form_.normalFinishes, 0) << c.name;
        // The started ports 0xDFF without port 4 leave 0xDEF.
        EXPECT_EQ(controller->LastPassedPorts(), 0xFFFu & ~(1u << 9) & ~(1u << 4)) << c.name;
    }
}

TEST_F(RunRdtFinishTest, AHungPortGetsAFailedReadNotTheRecordItsThreadStillOwns) {
    // The fail time-out is 10 seconds and the forced cut-off 20. The cut-off is not below the
    // time-out, so clamping leaves it at 20.
    CopyText(form_.inputs.settings.procedure.FailTimeOut, "10");
    form_.inputs.settings.system.ForceCutOffTimeOut = 20;
    hungPort_ = 6;
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0xFFF, RunKind::ReadRdt));
    // Waits until bit 6 is the only one still running. If the clock moved earlier, ports that were
    // merely slow could be cut off too.
    for (int tick = 0; tick < 5000 && controller->masks().Running() != (1u << 6); ++tick) {
        controller->FinishPoll();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(controller->masks().Running(), 1u << 6);
    // 21 seconds on the fake clock passes both limits: the fail interval of 12000 ms, which is 10
    // seconds plus 2, and the cut-off at 20 seconds.
    clock_.Advance(21000ms);   // past the forced cut-off
    controller->FinishPoll();
    EXPECT_FALSE(form_.finishPoll);

    ASSERT_EQ(form_.stored.size(), 12u);
    const StoredRdt& hung = form_.stored[6];
    // The hung port's entry carries the code 0xF0 and its message in the second text, which starts
    // at byte 11.
    EXPECT_EQ(hung.status[0], 0xF0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hung.status[11])), "(TimeOut:Device No Response So Force to Stop)");
    EXPECT_TRUE(std::all_of(hung.record.begin(), hung.record.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(form_.rdtFinishes, 1);

    {
        // The thread still waits on the fixture's mutex and condition variable, so it has to be
        // let go before the fixture is destroyed.
        std::lock_guard hold(hungLock_);
        releaseHung_ = true;
    }
    hungReleased_.notify_all();
    // The run has closed for the form, but RunActive stays true while the late thread is alive.
    // The finish poll is over, so the test pumps the UI calls itself until the thread has ended.
    for (int tick = 0; tick < 2000 && controller->RunActive(); ++tick) {
        controller->PumpUiCalls();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(controller->RunActive());
}

// The read-out is the kind of one Start: the form's request never carries it, and the Restart
// after a read runs the MP flow.
TEST_F(RunRdtFinishTest, TheReadOutIsTheKindOfItsOwnStartOnly) {
    form_.inputs.settings.procedure.RdtReadRun = 1;   // a stale flag in the form's copy
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0xFFF));
    EXPECT_FALSE(controller->ReadingRdt());
    RunToEnd(*controller);
    // The map keeps the latest flow of each port, so each check after a run speaks of that run.
    EXPECT_EQ(flows_[0], InitFlow::DllInitialFlow);
    EXPECT_EQ(form_.normalFinishes, 1);

    ASSERT_TRUE(controller->Start(0xFFF, RunKind::ReadRdt));
    RunToEnd(*controller);
    EXPECT_EQ(flows_[0], InitFlow::DllCheckRdtResult);
    EXPECT_EQ(form_.rdtFinishes, 1);

    // Follows a read-out on purpose: Restart must not repeat the kind of the run before it.
    controller->Restart();
    EXPECT_FALSE(controller->ReadingRdt());
    RunToEnd(*controller);
    EXPECT_EQ(flows_[0], InitFlow::DllInitialFlow);
    EXPECT_EQ(form_.normalFinishes, 2);
}

TEST_F(RunRdtFinishTest, ANormalRunHandsItsSummariesToTheFormAtItsEnd) {
    auto controller = MakeController();
    ASSERT_TRUE(controller->Start(0xFFF));
    RunToEnd(*controller);
    EXPECT_EQ(form_.normalFinishes, 1);
    EXPECT_EQ(form_.rdtFinishes, 0);
    EXPECT_TRUE(form_.stored.empty());
    // The form's copy is compared with the controller's own table, then with the results the flow
    // runner set: port 4 failed and port 3 passed.
    EXPECT_EQ(form_.summaries[0].state, controller->Summaries()[0].state);
    EXPECT_EQ(form_.summaries[4].state, kResultFailed);
    EXPECT_EQ(form_.summaries[3].state, kResultPassed);
}

}  // namespace
}  // namespace fabtool::engine::control
