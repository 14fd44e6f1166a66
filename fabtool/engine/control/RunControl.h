#pragma once
// One MP run from Start to the finish handling: the checks and per-port preparation of Start,
// the workers (one per port, released together through one gate once every port's data is
// built), the 100 ms finish poll with its tallies, run logs, reports, power and repeat, the
// fail time-out and the forced cut-off, and Stop and Restart. Everything runs on the UI thread
// except the workers; the main form reaches the run only through this class and reaches back
// only through the three interfaces below, so a whole run is testable without a window.
//
// Hung workers are handled cooperatively: the fail time-out asks them to stop, the forced
// cut-off takes the slots' power (their commands then fail at once) and releases the run. A
// worker still alive when the run closes keeps its record and buffers until its thread ends;
// until then no new run starts.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BoundExports.h"
#include "results/DailyRunLog.h"
#include "FlowContext.h"
#include "FlowSelection.h"
#include "results/PemuStationLog.h"
#include "PortResultSummary.h"
#include "PortRunRecord.h"
#include "PortWorker.h"
#include "PanelViews.h"
#include "RunFinishSteps.h"
#include "RunMasks.h"
#include "RunOptions.h"
#include "RunReporter.h"
#include "RunSeam.h"
#include "RdtDirectRead.h"
#include "UiCall.h"

namespace fabtool::engine::control {

// What the preparation of a run reads besides the flow settings: the form as it stood at Start.
struct PreparationInputs {
    std::filesystem::path toolFolder;
    std::string configName;                     // CMB_ConfigList
    // System.ini and the configuration as the form held them, before the run kind's changes:
    // the export set and the port run data are built from these.
    settings::SYSTEM_INI system{};
    settings::TestProcedureStruct procedure{};
    // The Parameter page's power/clock, thermal-throttle and SMART temperature panels.
    images::MpInfoControls mpInfoPanels;
    images::DriveSettingControls driveSettingPanels;
    std::string fwRevisionText;                 // Edit_FWRevision
    std::string msidText;                       // EDT_MsidSet
    WwnSerialReading wwnSerialReading = WwnSerialReading::Hexadecimal;   // Decimal with RB_Morvek
    std::string libraryVersion;                 // the test library's version text
    // The codes scanned at Start or handed over by the station server (rows of spaces when
    // nothing was scanned).
    images::BarcodeTables barcodes;
    // The serial range as the page shows it, saved or not: EDT_SNStart, EDT_SNEnd and the
    // length ComboBox_SNLength gives.
    std::string snStartText;
    std::string snEndText;
    int snLength = 0;
};

// What the form gives a run at Start, on the UI thread: taken once, after the barcode step, and
// read by the run's preparation and workers instead of the form.
struct RunStartInputs {
    FlowSettings settings;              // System.ini, configuration and form snapshot, as copies
    PortFormOptions portOptions;
    bool commandLineRun = false;        // started with "/s": exit after the run
    std::int32_t pretestOptionIndex = 0;  // ComboBox_PretestOption
    PemuStationLogPlace pemuPlace;
    bool doNotPowerOff = false;         // [FUNCTION] DoNotPowerOff: the slots stay powered
    bool noCloseRequested = false;      // "/s <config> /noClose": wait for HaltOnError.dbg to go
    std::string toolVersion;            // the tool's version text (MI_Version), for the run logs
    PreparationInputs preparation;
    RunKind kind = RunKind::Mp;         // set by the Start that takes the request
};

// The main form's side; every call is made on the UI thread.
class RunForm {
public:
    virtual ~RunForm() = default;
    virtual RunStartInputs InputsForRun() = 0;
    virtual std::uint32_t SelectedPorts() = 0;
    virtual void SetStartEnabled(bool enabled) = 0;
    // Base panel disabled; power buttons, power group, Start, fix-port and FFU hidden.
    virtual void EnterRunState() = 0;
    // Restart and Stop shown (the Zov pair too in Zov mode); base panel enabled.
    virtual void ShowFinishButtons() = 0;
    // Restart and Stop hidden; power buttons, power group, Start (and, by their options, FFU
    // and fix-port) shown; base panel enabled.
    virtual void ShowIdleButtons() = 0;
    virtual void ArmFinishPoll(bool on) = 0;         // TM_WaitInitializeCardFinish
    virtual void ArmRunTimeCounter(bool on) = 0;     // TM_InitialCardSpendTime
    virtual void ShowRunTime(std::string_view text) = 0;   // Edit_InitialCardTime
    virtual void ShowStatus(std::string_view text) = 0;    // LB_Status1
    // A port's status label and gauge; percent < 0 leaves the gauge.
    virtual void ShowPortStatus(int port, std::string_view text, int colour, int percent) = 0;
    virtual void ResetPortPanels() = 0;
    virtual void ShowPassFailCount(int tested, int passed, int failed) = 0;
    // The Parameter page collected and the configuration saved.
    virtual void SaveConfiguration() = 0;
    virtual void ReloadSettingSet() = 0;
    // A "/s" run is over: the form closes and the program ends with exitCode.
    virtual void EndCommandLineRun(int exitCode) = 0;
    virtual void PumpMessages() = 0;
    // The begin serial a Start advanced to, shown on the Parameter page (EDT_SNStart) so that the
    // finish saves it with the configuration; empty when the range came round.
    virtual void ShowSerialStart(std::string_view /*next*/) {}
    // Waits on the platform clock with the messages pumped.
    virtual void WaitWithMessages(std::uint32_t ms);
    // A port's device, information and mode labels: the drive's identity after a passing run's
    // device-information update and after the deferred ISP bring-up.
    virtual void ShowDeviceInformation(const DeviceInformationView& /*view*/) {}
    // The port's panel of the Zov page (ports 0..7) at the end of a Zov-mode run.
    virtual void ShowZovResult(const ZovResultView& /*view*/) {}
    // The slots' power as the run left it: leftOff once a normal run's finish handling began
    // (it may power the slots off), restored once Stop or a power-on brought them back. The
    // close handler restores the power while leftOff stands without restored.
    virtual void SetSlotPowerState(bool /*leftOff*/, bool /*restored*/) {}
    // The end of a normal run: the prompt or buttons of FinishPromptOf; base panel enabled.
    virtual void ShowFinishPrompt(FinishPrompt /*prompt*/) { ShowFinishButtons(); }
    // An RDT read-out found no library drive (its power already handled): the RDT page's
    // buttons back.
    virtual void ScanNoDriveReadRDTErrorHandiling() {}
    // The end of an RDT read-out, one call per port that had a worker: its record, its per-cell
    // thresholds (empty without [OPTION] EnRDTCHCETH) and its 75-byte read status, for the RDT
    // pages' tables.
    virtual void StorePortRdtResult(int /*port*/, std::span<const std::uint8_t> /*record*/,
                                    std::span<const std::uint8_t> /*thresholds*/,
                                    std::span<const std::uint8_t> /*status*/) {}
    // The RDT read-out closed (tables filled, power handled, run gone): the RDT page's buttons,
    // flags and view.
    virtual void ReadRdtRunFinished() {}
    // A normal run closed: every port's result summary as the run left it (the report-status
    // dialog reads them), and the end of the run for whoever waits on it.
    virtual void NormalRunFinished(const PortResultSummaryTable& /*summaries*/) {}
};

// The drives, the library and the export set, as Start prepares them.
class RunPreparation {
public:
    enum class Export : std::uint8_t { Written, NoFlash, Failed };
    virtual ~RunPreparation() = default;
    // A new Start: the request every later call of this Start reads instead of the form.
    virtual void BeginPreparation(const RunStartInputs& /*request*/) {}
    virtual bool CheckSerialOverflow() = 0;
    // The flash choice checked, the export set written ("No flash selected..." shown by it).
    virtual Export WriteExportSet() = 0;
    // The flash choice checked and the image set loaded from the tool folder, without writing
    // the export set (the serial-number changer's Start).
    virtual Export LoadImageSet() { return Export::Written; }
    // The LBA-0 wipe of mounted volumes (ShouldWipeVolume decides per device); true when one
    // was wiped and the disks were restarted and rescanned.
    virtual bool WipeVolumes(const settings::TestProcedureStruct& procedure) = 0;
    // The library's drives reopened and their count checked against the ports.
    virtual bool ScanLibraryDrives() = 0;
    // A device sits on the port, attached and not "No Card".
    virtual bool PortHasDevice(int port) = 0;
    // false: the flash ID differs from the selected part (the form paints the port).
    virtual bool FlashIdMatches(int port) = 0;
    // SnapshotPortSettings on the record (its options filled); the messages go to the box.
    virtual images::PortBuildResult BuildPortRunData(PortRunRecord& record) = 0;
    virtual VX4810QT* DeviceOf(int port) = 0;
    // The port's library drive; nullptr when lost.
    virtual DriveRef LibraryDriveOf(int port) = 0;
    virtual const TestLibraryExports& Exports() = 0;
    virtual void CloseLibraryDrives() = 0;
    // The image set's manufacturing key as the export loaded it (the normal flow's eFuse key).
    virtual std::vector<std::uint8_t> ManufacturingKey() { return {}; }
    // The configuration's core lengths as the export loaded them: the firmware update's
    // micro-code must be exactly their sum. The core-0 variants' lengths (A1..A4, 0 when absent)
    // tell the firmware pretest whether the drive's package has a core 0 to carry the light switch.
    struct CoreLengths {
        std::int32_t core0 = 0;
        std::int32_t core1 = 0;
        std::array<std::int32_t, 4> core0Variants{};
    };
    virtual CoreLengths ImageCoreLengths() { return {}; }
    // false when the last ScanLibraryDrives failed for want of a drive (not for a count that
    // differs from the ports').
    virtual bool LibraryDriveFound() { return true; }
    // The maker library's exports the program binds itself; nullptr when not loaded.
    virtual const PassThroughExports* MakerLibrary() { return nullptr; }
    // After every port's run data is built and before any worker runs: the begin serial this
    // Start advanced to is written into the configuration file, so that a program killed in
    // the run never hands out the drives' serials again. An error text when it could not be
    // written (no worker may then run).
    virtual std::string ReserveSerials() { return {}; }
    // The port's flash-ID block as the drive answers it now.
    virtual FlashIdRead ReadFlashIdBlock(int /*port*/, std::size_t /*bytes*/) { return {}; }
    // Identify Controller sent again; the identity the drive now reports.
    virtual std::optional<DriveIdentity> IdentifyPort(int /*port*/) { return std::nullopt; }
    // The RDT page's direct read of one port between runs, prepared from the request as Start
    // prepares a run (image set, drive-setting table); serial names the debug files.
    virtual RdtDirectReadResult ReadRdtDirect(const RunStartInputs& /*request*/, int /*port*/,
                                              const std::string& /*serial*/) {
        return {};
    }
};

// Slot power, lights and station links.
class RunStation {
public:
    virtual ~RunStation() = default;
    virtual void SetAllSlotLightsIdle() = 0;
    // Called by workers, one at a time (the light lock is held).
    virtual void SetSlotLight(int slot, bool pass) = 0;
    virtual void PowerOffAfterRun() = 0;
    // The forced cut-off: the fixture's power taken while ports still run.
    virtual void CutOffPower() = 0;
    // The Power On button: slot power back on with the drivers restored, the devices rescanned
    // and the panels redrawn.
    virtual void PowerOn() = 0;
    // Stop's power-on: as PowerOn, and on a PCIe-switch fixture the device tree is then
    // re-enumerated before the rescan.
    virtual void PowerOnAfterStop() { PowerOn(); }
    // The one-slot testers (the station's slots in their own testers) instead of the fixture.
    virtual bool OneSlotTestersInUse() { return false; }
    // Looks for them again; false when they are no longer found.
    virtual bool DetectOneSlotTesters() { return true; }
    // They are gone: the station stops using them.
    virtual void ForgetOneSlotTesters() {}
    // Their power on, the devices rescanned and the panels redrawn.
    virtual void PowerOnOneSlotTesters() {}
    virtual void PowerCycleForFormat() = 0;
    // Station links (RS-232, TCP/IP) told the run's results.
    virtual void ReportResults(const std::array<std::uint8_t, kPortCount>& reportCodes,
                               const std::array<std::uint16_t, kPortCount>& stationResults) = 0;
    // MP-no-reset mode: power off, on, and the devices rescanned, with the panels of these ports
    // left as the run drew them.
    virtual void PowerCycleForDeferredIsp(std::uint32_t /*ports*/) {}
    // Stop after the tester was powered on for an RDT read-out.
    virtual bool PoweredOnForRdtRead() { return false; }
    // The fixture's bridges disagree with their port maps: the drives must be power-cycled.
    virtual bool TesterNeedsFullPowerCycle() { return false; }
    // DeviceChangeStopButton: power off, two seconds, power on.
    virtual void DeviceChangeStopButton() {}
    // What the power at the end of an RDT read-out depends on.
    virtual RdtReadPowerState RdtReadPower() { return {}; }
    // The power step and the buttons of the end of an RDT read-out. By default a step that
    // takes the power goes as after a run.
    virtual void ApplyRdtReadPower(const RdtReadPowerPlan& plan) {
        if (plan.step != RdtPowerStep::Leave) PowerOffAfterRun();
    }
};

// The post-run formatting of one passed port; text is the failure shown when ok is false.
struct FormatOutcome {
    bool ok = false;
    std::string text;
    std::uint8_t code = 0;   // VerifyFormat's result, the failure's sub code
};
using PortFormatter = std::function<FormatOutcome(int port, PortRunRecord& record)>;

class RunController;
// The program's formatter: the post-run format of the passed port's drive under the run's
// settings, passed only when the drive then reads back formatted as asked.
PortFormatter PostRunFormatter(const RunController& controller);

// Runs a port's flow; the default is RunInitFlow.
using FlowRunner = std::function<bool(FlowContext& context, InitFlow flow)>;

inline constexpr const char* kHungPortText = "\r\n(TimeOut:Device No Response So Force to Stop)";
inline constexpr std::chrono::milliseconds kUiCallTimeout{5000};

class RunController {
public:
    RunController(PortRunRecords& records, RunForm& form, RunPreparation& preparation, RunStation& station,
                  RunReporter& reporter, std::filesystem::path toolFolder);
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    void SetFlowRunner(FlowRunner runner) { runFlow_ = std::move(runner); }
    void SetFormatter(PortFormatter formatter) { formatter_ = std::move(formatter); }
    // The settings the current (or last) run copied at its Start; nullptr before the first run.
    const FlowSettings* RunSettings() const;

    // BTN_MultiDeviceStart2Click. true when a run began (it may already be closing). The
    // kind goes into this Start's request; Restart and repeats start MP runs.
    bool Start(std::uint32_t selectedPorts, RunKind kind = RunKind::Mp);
    // TM_WaitInitializeCardFinishTimer.
    void FinishPoll();
    // TM_InitialCardSpendTimeTimer: shows "%d Secs".
    void RunTimeTick();
    // The UI-call queue drained, and workers given up on reaped once their threads ended.
    void PumpUiCalls();
    void Restart();
    void Stop();
    void SetRepeat(bool on) { repeat_ = on; }

    // True from Start to the end of the finish handling, and while a given-up worker lives.
    bool RunActive();
    // True while a worker thread of this or an earlier run lives (they read the port table and
    // the controller objects, so nothing may rescan meanwhile).
    bool WorkersAlive();
    bool Running() const { return run_ != nullptr; }
    // True while the run is an RDT read-out.
    bool ReadingRdt() const;
    // A port's answer to a station after the last run (nothing while a worker lives: its record
    // is not ours to read). A port of the last run passed by that run's outcome.
    PortAnswer LastPortAnswer(int port);
    // The RDT page's direct read of one port; nothing while a run lives.
    RdtDirectReadResult ReadRdtDirect(int port, const std::string& serial);
    bool LingeringWorkers();

    // ---- tallies and results ----
    int TestedCount() const { return testedCount_; }
    int PassCount() const { return passCount_; }
    int FailCount() const { return failCount_; }
    const std::array<std::uint8_t, kPortCount>& PortReportCodes() const { return reportCodes_; }
    const std::array<std::uint16_t, kPortCount>& StationResults() const { return stationResults_; }
    const PortResultSummaryTable& Summaries() const { return summaries_; }
    const DailyRunLog& RunLog() const { return runLog_; }
    bool FailTimeOutFired() const { return failTimeOutFired_; }
    bool ForceCutOffDone() const { return forceCutOff_; }
    // The exit code of the last finished run: 0 only when every selected port was started and
    // passed.
    int LastRunExitCode() const { return lastExitCode_; }
    // The ports the last finished run was asked to run, those it started, and those of them
    // that passed.
    std::uint32_t LastSelectedPorts() const { return lastSelected_; }
    std::uint32_t LastStartedPorts() const { return lastStarted_; }
    std::uint32_t LastPassedPorts() const { return lastPassed_; }
    RunMasks& masks() { return masks_; }

private:
    struct Port;
    struct Run;

    void Abort();
    // After the export (or image) set at Start: nullopt to go on, else what Start returns (the
    // run aborted, or left to the finish handling, which finds no worker).
    std::optional<bool> StartEndedByExport(RunPreparation::Export exported);
    void CloseEmptyRun();
    void NormalMPFinishHandle();
    void ReadRDTResultFinishHandle();
    void SomePortWhileOneErrorHandling();
    void FinishPort(int port, Port& slot);
    void WritePortOutputs(int port, const PortRunRecord& record, bool passed);
    // Markers, rows, logs and station answers of every port that ended, once its outcome is
    // final (after the deferred ISP bring-up and the format).
    void WriteFinishedPortOutputs();
    void FormatPassedPorts();
    // A port that passed its flow but failed a step of the finish (its format, its deferred ISP)
    // takes that step's codes and text: everything written afterwards reports the failure.
    void MarkFailedAfterFlow(int port, std::uint8_t major, std::uint8_t sub, std::string_view text);
    void EndRun();
    std::int32_t RunSeconds() const;
    // Slot power back on after a run: through the one-slot testers when they are in use (found
    // again first; false when they are gone), else the Power On button.
    bool RestoreSlotPower();
    // Stop's power-on (a PCIe-switch fixture re-enumerated).
    void RestoreSlotPowerAfterStop(bool usbBridgeMode);
    void SetSlotPower(bool leftOff, bool restored);

    PortRunRecords& records_;
    RunForm& form_;
    RunPreparation& preparation_;
    RunStation& station_;
    RunReporter& reporter_;
    std::filesystem::path toolFolder_;
    FlowRunner runFlow_;
    PortFormatter formatter_;
    RunMasks masks_;
    UiCallQueue uiCalls_;
    DailyRunLog runLog_;
    std::unique_ptr<Run> run_;
    std::vector<std::unique_ptr<Run>> lingering_;
    PortResultSummaryTable summaries_{};
    std::array<std::uint8_t, kPortCount> reportCodes_{};
    std::array<std::uint16_t, kPortCount> stationResults_{};
    std::array<std::string, kPortCount> lastStatus_{};
    int testedCount_ = 0;
    int passCount_ = 0;
    int failCount_ = 0;
    int lastExitCode_ = 0;
    std::uint32_t lastSelected_ = 0;
    std::uint32_t lastStarted_ = 0;
    std::uint32_t lastPassed_ = 0;
    bool repeat_ = false;
    bool failTimeOutFired_ = false;
    bool forceCutOff_ = false;
    bool slotPowerLeftOff_ = false;
    bool slotPowerRestored_ = false;
};

}  // namespace fabtool::engine::control
