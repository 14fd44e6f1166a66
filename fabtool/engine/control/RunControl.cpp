#include "RunControl.h"

#include <malloc.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "ConfigList.h"
#include "FlowDispatch.h"
#include "PostRunFormat.h"
#include "results/PassFailMarker.h"
#include "PortResultInputs.h"
#include "RdtFlowServices.h"
#include "SerialRange.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/RunTimeline.h"

namespace fabtool::engine::control {

namespace fs = std::filesystem;

namespace {

// The workers' threads are gone and their buffers freed: what the allocator still holds of them
// in its per-thread arenas goes back to the system, so the window's memory after a run returns
// to its level before it instead of keeping each run's peak.
void ReturnFreedMemory() { ::malloc_trim(0); }


constexpr std::uint8_t kStoppedMajor = 0xF0;
constexpr std::uint8_t kStoppedSub = 0x90;
constexpr std::uint8_t kFormatMajor = 0x67;
constexpr const char* kSpareBlockFile = "TLC_Avaliaible_SpareBlockNumber.txt";
constexpr const char* kPsidFile = "GetPSID.txt";
// The part of a port's RDT read status the RDT pages keep.
constexpr std::size_t kRdtPortStatusBytes = 75;
static_assert(sizeof(RdtReadStatus) >= kRdtPortStatusBytes);

std::string PortText(const char* pattern, int port) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, port);
    return text;
}

std::uint32_t Ticks() { return platform::CurrentClock().TickCount(); }

// A hung port's text in the logs that keep one line per entry (the customer station log's
// "ErrorDesc=", the run-log row): its last status with its line breaks as blanks, one space,
// then the time-out note. The panel shows the two lines.
std::string HungPortLogText(std::string_view lastStatus) {
    std::string text;
    for (char c : lastStatus) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (lineBreak && (text.empty() || text.back() == ' ')) continue;
        text.push_back(lineBreak ? ' ' : c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const std::string_view note = std::string_view(kHungPortText).substr(2);
    return text.empty() ? std::string(note) : text + " " + std::string(note);
}

}  // namespace

void RunForm::WaitWithMessages(std::uint32_t ms) {
    PumpMessages();
    platform::CurrentClock().SleepMs(ms);
    PumpMessages();
}

struct RunController::Port {
    // The context is the worker's; it is declared first so that the worker (whose destructor
    // joins the thread) goes before it.
    std::unique_ptr<FlowContext> context;
    std::unique_ptr<PortWorker> worker;
    RunLogEntry startEntry;   // the port's log fields as Start stamped them
    bool abandoned = false;
};

struct RunController::Run {
    explicit Run(RunStartInputs request) : inputs(std::move(request)), settings(inputs.settings) {}
    // The run's request as Start built it (the run kind applied); nothing changes it afterwards.
    const RunStartInputs inputs;
    // What the flows read: the request's settings with what the preparation found (the image
    // set's manufacturing key and core lengths) and the run's masks.
    FlowSettings settings;
    FlowRunner runFlow;
    WorkerEnvironment environment;
    StartGate gate;
    std::uint32_t startTick = 0;
    std::uint32_t failTimeOutMs = 0;
    std::int32_t forceCutOffSeconds = 0;
    std::uint32_t selected = 0;   // the ports Start was asked to run
    std::uint32_t started = 0;    // ports with a worker
    std::uint32_t passed = 0;
    std::uint32_t cutMask = 0;    // ports still running when the forced cut-off released the run
    bool readRdtRun = false;
    std::array<Port, kPortCount> ports;
    CmdLogPathTable cmdLogPaths{};   // handed whole to the library for each port

    bool AllAbandonedFinished() const {
        for (const Port& port : ports)
            if (port.abandoned && port.worker && !port.worker->Finished()) return false;
        return true;
    }
};

RunController::RunController(PortRunRecords& records, RunForm& form, RunPreparation& preparation,
                             RunStation& station, RunReporter& reporter, fs::path toolFolder)
    : records_(records), form_(form), preparation_(preparation), station_(station), reporter_(reporter),
      toolFolder_(std::move(toolFolder)), runFlow_(RunInitFlow), runLog_(toolFolder_) {
    runLog_.Open();
}

RunController::~RunController() {
    // Workers still alive are asked to stop and joined (each worker's destructor); their UI
    // calls time out on their own since nobody pumps the queue any more.
    auto stopAll = [](Run& run) {
        for (Port& port : run.ports)
            if (port.worker) port.worker->RequestStop();
    };
    if (run_) stopAll(*run_);
    for (auto& run : lingering_) stopAll(*run);
    run_.reset();
    lingering_.clear();
}

std::int32_t RunController::RunSeconds() const {
    return run_ ? static_cast<std::int32_t>((Ticks() - run_->startTick) / 1000u) : 0;
}

bool RunController::LingeringWorkers() {
    for (auto it = lingering_.begin(); it != lingering_.end();) {
        if ((*it)->AllAbandonedFinished()) it = lingering_.erase(it);   // joins the ended threads
        else ++it;
    }
    return !lingering_.empty();
}

bool RunController::RunActive() { return run_ != nullptr || LingeringWorkers(); }

bool RunController::WorkersAlive() {
    if (run_) {
        for (const Port& port : run_->ports)
            if (port.worker && !port.worker->Finished()) return true;
    }
    return LingeringWorkers();
}

void RunController::PumpUiCalls() {
    uiCalls_.RunPending();
    (void)LingeringWorkers();
}

// ---------------------------------------------------------------------------------------------
// Start

void RunController::Abort() {
    // Start shown and enabled again, Restart and Stop hidden, whichever way this Start came
    // (a Restart, a station's Start after a run left the finish buttons).
    form_.ShowIdleButtons();
    form_.SetStartEnabled(true);
    form_.ArmRunTimeCounter(false);
    form_.ShowRunTime(RunTimeText(RunSeconds()));
    form_.PumpMessages();
    const bool commandLine = run_ && run_->inputs.commandLineRun;
    lastSelected_ = run_ ? run_->selected : 0;
    lastStarted_ = lastPassed_ = 0;
    run_.reset();
    lastExitCode_ = 1;
    // An unattended run that cannot start must still end, with a failure the line sees.
    if (commandLine) form_.EndCommandLineRun(lastExitCode_);
}

std::optional<bool> RunController::StartEndedByExport(RunPreparation::Export exported) {
    switch (exported) {
    case RunPreparation::Export::NoFlash:
        Abort();
        return false;
    case RunPreparation::Export::Failed:
        // The run is closed by the finish handling, which finds no worker.
        form_.ArmFinishPoll(true);
        return true;
    case RunPreparation::Export::Written:
        break;
    }
    return std::nullopt;
}

bool RunController::Start(std::uint32_t selectedPorts, RunKind kind) {
    if (RunActive()) {
        reporter_.DebuggerText("[FabTool]:a worker of the last run still lives: Start refused");
        return false;
    }
    if (selectedPorts == 0) return false;
    RunStartInputs request = form_.InputsForRun();
    request.kind = kind;
    request.settings.procedure.RdtReadRun = kind == RunKind::ReadRdt ? 1 : 0;
    ApplyFfuRunKind(request.settings.system, request.settings.procedure, request.portOptions);
    auto run = std::make_unique<Run>(std::move(request));
    run->runFlow = runFlow_;
    const settings::SYSTEM_INI& system = run->inputs.settings.system;
    const settings::TestProcedureStruct& procedure = run->inputs.settings.procedure;
    run->readRdtRun = procedure.RdtReadRun != 0;
    const std::int32_t failSeconds = FailTimeOutSeconds(procedure);
    run->forceCutOffSeconds = ClampForceCutOffTimeout(system.ForceCutOffTimeOut, failSeconds);
    forceCutOff_ = false;
    run->startTick = Ticks();
    run->selected = selectedPorts & ((1u << kPortCount) - 1u);
    run_ = std::move(run);
    Run& r = *run_;
    runLog_.ForgetWrittenFiles();
    preparation_.BeginPreparation(r.inputs);

    form_.SetStartEnabled(false);
    form_.ShowRunTime("");
    form_.ArmRunTimeCounter(true);
    form_.PumpMessages();

    if (!preparation_.CheckSerialOverflow()) {
        Abort();
        return false;
    }
    // The serial-number changer only loads the image set; the other modes write the export set.
    const bool snModeExports = system.ENSNINDICATOR == 0 || system.ENSNINDICATOR == 2;
    const RunPreparation::Export exported = snModeExports ? preparation_.WriteExportSet() : preparation_.LoadImageSet();
    if (const std::optional<bool> ended = StartEndedByExport(exported)) return *ended;
    if (snModeExports && !r.readRdtRun) (void)preparation_.WipeVolumes(procedure);
    if (system.EnableFWPretest == 0 && !preparation_.ScanLibraryDrives()) {
        if (r.readRdtRun && !preparation_.LibraryDriveFound()) {
            station_.ApplyRdtReadPower(PowerAfterRdtReadFoundNoDrive(system, station_.RdtReadPower()));
            form_.ScanNoDriveReadRDTErrorHandiling();
        }
        Abort();
        return false;
    }
    // The flows read the run's settings copy; these two exist only once Start has got this far.
    r.settings.manufacturingKey = preparation_.ManufacturingKey();
    const RunPreparation::CoreLengths cores = preparation_.ImageCoreLengths();
    r.settings.core0Length = cores.core0;
    r.settings.core1Length = cores.core1;
    r.settings.core0VariantSizes = cores.core0Variants;
    r.settings.masks = &masks_;
    failTimeOutFired_ = false;
    r.failTimeOutMs = FailTimeOutIntervalMs(failSeconds);
    form_.PumpMessages();

    masks_.SetRunning(0);
    summaries_ = {};
    station_.SetAllSlotLightsIdle();
    form_.EnterRunState();

    r.environment.masks = &masks_;
    r.environment.switches = FlowSwitches{system.EnableFWPretest != 0, system.ReadRDTByMP != 0, system.ENSNINDICATOR};
    r.environment.mpNoResetMode = r.settings.MpNoResetMode();
    Run* runPtr = &r;
    r.environment.runFlow = [runPtr](PortWorker& worker, InitFlow flow) {
        const int index = worker.record().portIndex;
        Port& port = runPtr->ports[static_cast<std::size_t>(index)];
        platform::TimelineMark("flow begins port " + std::to_string(index + 1));
        const bool passed = runPtr->runFlow(*port.context, flow);
        platform::TimelineMark("flow ends port " + std::to_string(index + 1));
        return passed;
    };
    r.environment.setSlotLight = [this](int slot, bool pass) { station_.SetSlotLight(slot, pass); };

    const platform::LocalTime now = platform::CurrentClock().Now();
    for (int port = 0; port < kPortCount; ++port) {
        if ((selectedPorts >> port & 1u) == 0) continue;
        if (!preparation_.PortHasDevice(port)) continue;
        if (procedure.CheckFlashId != 0 && !preparation_.FlashIdMatches(port)) {
            form_.ShowPortStatus(port, "Flash ID not match!!", kColourRed, -1);
            continue;
        }
        if (system.ENSNINDICATOR != 0) {
            std::error_code ignored;
            fs::remove(toolFolder_ / kSpareBlockFile, ignored);
            fs::remove(toolFolder_ / kPsidFile, ignored);
        }
        PortRunRecord& record = records_[static_cast<std::size_t>(port)];
        record.portIndex = port;
        record.device = preparation_.DeviceOf(port);
        FillPortRunOptions(record, procedure, system, r.inputs.portOptions);
        const images::PortBuildResult built = preparation_.BuildPortRunData(record);
        if (built.serialRangeEnded) {
            form_.ShowPortStatus(port, kSerialRangeEndedText, kColourRed, -1);
            continue;
        }
        if (built.result == 0) {
            for (const std::string& message : built.messages) MsgError(reporter_, message);
            MsgError(reporter_, PortText("port%d inital card parameter error", port));
            continue;
        }
        DriveRef drive = nullptr;
        if (system.EnableFWPretest == 0) {
            drive = preparation_.LibraryDriveOf(port);
            if (drive == nullptr) {
                MsgError(reporter_, PortText("device in port%d lost", port));
                continue;
            }
        }
        Port& slot = r.ports[static_cast<std::size_t>(port)];
        // AttachRunRecord: the worker's only link to its port is its record.
        slot.context = std::make_unique<FlowContext>(record, preparation_.Exports(), r.settings);
        slot.worker = std::make_unique<PortWorker>(record, r.environment);
        PortWorker* worker = slot.worker.get();
        slot.context->services.stopRequested = [worker] { return worker->StopRequested(); };
        Port* slotOfPort = &slot;
        slot.context->services.showProgress = [this, port, slotOfPort](int percent, std::string_view text, int colour) {
            uiCalls_.Invoke(
                [this, port, slotOfPort, percent, colour, shown = std::string(text)] {
                    // A port closed as hung keeps its time-out text: its thread, still running
                    // after the cut-off, draws nothing more.
                    if (slotOfPort->abandoned) return;
                    lastStatus_[static_cast<std::size_t>(port)] = shown;
                    form_.ShowPortStatus(port, shown, colour, percent);
                },
                kUiCallTimeout);
        };
        // The final device-information update and the Zov result are drawn on the UI thread; a
        // port given up as hung draws nothing more.
        slot.context->services.showDeviceInformation = [this, slotOfPort](const DeviceInformationView& view) {
            uiCalls_.Invoke(
                [this, slotOfPort, view] {
                    if (!slotOfPort->abandoned) form_.ShowDeviceInformation(view);
                },
                kUiCallTimeout);
        };
        slot.context->services.showZovResult = [this, slotOfPort](const ZovResultView& view) {
            uiCalls_.Invoke(
                [this, slotOfPort, view] {
                    if (!slotOfPort->abandoned) form_.ShowZovResult(view);
                },
                kUiCallTimeout);
        };
        // The RDT record's judgements and the worker's RDT report: a flow never finds them empty.
        WireRdtJudgements(slot.context->services, record, toolFolder_, RdtWorkerReportOptionsOf(r.settings));
        record.libraryDrive = drive;
        masks_.MarkRunning(port);
        r.started |= 1u << port;
        // At the debug level the flow's own trace lines join the device's command lines there.
        if (system.ENLINUXDEBUG != 0 && OpenPortCommandLog(r.cmdLogPaths, toolFolder_, port, system.ENLINUXDEBUG,
                                                           drive, preparation_.MakerLibrary(), record.device, now))
            slot.context->worker.commandLogPath = r.cmdLogPaths[static_cast<std::size_t>(port)].data();
        StampPortResult(record, now, r.inputs.toolVersion);
        slot.startEntry = RunLogEntryOf(record);
        lastStatus_[static_cast<std::size_t>(port)].clear();
        if (!r.readRdtRun) ++testedCount_;
    }
    // The serials the ports were given are kept in the configuration before any drive receives
    // one: a run that cannot keep them runs no port.
    if (const std::string error = preparation_.ReserveSerials(); !error.empty()) {
        MsgError(reporter_, "The begin serial could not be saved: " + error);
        for (Port& slot : r.ports) {
            slot.worker.reset();
            slot.context.reset();
        }
        masks_.SetRunning(0);
        Abort();
        return false;
    }
    // Every record is built before any worker runs: the threads wait at the gate.
    for (Port& slot : r.ports)
        if (slot.worker) slot.worker->Start(r.gate);
    r.gate.Open();

    {
        platform::TimelineWait wait("Start: 250 ms before the finish poll is armed");
        form_.WaitWithMessages(250);
    }
    form_.ArmFinishPoll(true);
    form_.SetStartEnabled(true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Finish

void RunController::RunTimeTick() {
    if (!run_) return;
    form_.ShowRunTime(std::to_string(RunSeconds()) + " Secs");
}

void RunController::FinishPoll() {
    uiCalls_.RunPending();
    if (!run_) {
        form_.ArmFinishPoll(false);
        return;
    }
    if (run_->readRdtRun) {
        ReadRDTResultFinishHandle();
    } else {
        // The close handler restores slot power while this state stands.
        SetSlotPower(true, false);
        NormalMPFinishHandle();
    }
}

void RunController::SomePortWhileOneErrorHandling() {
    forceCutOff_ = true;
    // The ports still running are cut off: their bits go, and the finish handling closes them
    // as hung. They are taken before the power goes, since without it their threads soon end.
    run_->cutMask = masks_.Running();
    station_.CutOffPower();
    masks_.SetRunning(0);
}

void RunController::NormalMPFinishHandle() {
    Run& r = *run_;
    const settings::SYSTEM_INI& system = r.settings.system;
    if (!failTimeOutFired_ && r.failTimeOutMs != 0 && Ticks() - r.startTick >= r.failTimeOutMs) failTimeOutFired_ = true;
    if (failTimeOutFired_) {
        for (Port& port : r.ports)
            if (port.worker) port.worker->RequestStop();
    }
    if (r.forceCutOffSeconds != 0 && !forceCutOff_ && RunSeconds() > r.forceCutOffSeconds) {
        bool copyCompareRunning = false;
        for (Port& port : r.ports)
            if (port.context && port.context->worker.copyCompareRunning.load()) copyCompareRunning = true;
        if (!copyCompareRunning) SomePortWhileOneErrorHandling();
    }
    if (masks_.Running() != 0) return;
    form_.ArmFinishPoll(false);
    platform::TimelineMark("finish begins");

    bool microCodeWritten = false;
    for (int port = 0; port < kPortCount; ++port) {
        Port& slot = r.ports[static_cast<std::size_t>(port)];
        if (!slot.worker) continue;
        PortRunRecord& record = records_[static_cast<std::size_t>(port)];
        // A port still running at the forced cut-off lost its power mid-flow: it is closed as
        // hung whether or not its thread ends while the run closes, so its result does not
        // depend on how long the closing takes.
        const bool hung = (r.cutMask >> port & 1u) != 0;
        const bool threadLives = hung && !slot.worker->Finished();
        if (!threadLives) {
            slot.worker->Join();   // its bit is gone: it is past its flow
            // A flow that ended early leaves no end time; the logs still get one.
            if (record.endTime.year == platform::LocalTime{}.year) record.endTime = platform::CurrentClock().Now();
        }
        const bool passed = !hung && slot.worker->result();
        if (passed) {
            ++passCount_;
            r.passed |= 1u << port;
            if (!microCodeWritten) {
                microCodeWritten = true;
                const auto size = static_cast<std::size_t>(std::max(record.ispPackageSize, 0));
                (void)platform::WriteFileAtomic(toolFolder_ / "File For Linux Tool" / "MicroCode.bin",
                                                std::span<const std::uint8_t>(record.ispPackageImage.data(),
                                                                              std::min(size, record.ispPackageImage.size())));
            }
        } else {
            ++failCount_;
        }
        if (hung) {
            // The record may still belong to a live thread: the port is closed from what Start
            // stamped and what the panel last showed, never from fields the thread may write.
            slot.abandoned = threadLives;
            const std::string text = lastStatus_[static_cast<std::size_t>(port)] + kHungPortText;
            form_.ShowPortStatus(port, text, kColourRed, -1);
            reportCodes_[static_cast<std::size_t>(port)] = kStoppedMajor;
            RunLogEntry entry = slot.startEntry;
            entry.Outcome = FlowOutcome::Failed;
            entry.MajorCode = kStoppedMajor;
            entry.SubCode = kStoppedSub;
            entry.ErrorMessage = HungPortLogText(lastStatus_[static_cast<std::size_t>(port)]);
            entry.EndTime = platform::CurrentClock().Now();
            if (RunLogEnabled(system)) (void)runLog_.AppendRunLog(entry, system);
            if (system.SaveSNIni != 0) (void)WritePassFailMarker(toolFolder_, entry.LogName, false);
            if (system.EnabledPemuLog != 0) {
                PemuStationLogInput pemu;
                pemu.PortIndex = port;
                pemu.LogName = entry.LogName;
                pemu.Outcome = FlowOutcome::Failed;
                pemu.FinalResultText = entry.ErrorMessage;
                pemu.PretestOptionIndex = r.inputs.pretestOptionIndex;
                (void)SavePemuStationLog(pemu, r.inputs.pemuPlace);
            }
            PortResultSummary& row = summaries_[static_cast<std::size_t>(port)];
            row = PortResultSummary{};
            row.state = kResultFailed;
            row.major = kStoppedMajor;
            row.sub = kStoppedSub;
            stationResults_[static_cast<std::size_t>(port)] = kStoppedMajor * 256 + kStoppedSub;
            if (system.ENSNINDICATOR != 0) {
                platform::IniFile spare(toolFolder_ / kSpareBlockFile);
                (void)spare.WriteString(PortText("Port%d", port + 1), "SpareblockInfo", "FAIL");
            }
            continue;
        }
        // A flow that failed before it showed anything (one this build does not carry, say)
        // still leaves its reason on the panel.
        const std::string& flowError = slot.context->worker.flowErrorText;
        if (!passed && lastStatus_[static_cast<std::size_t>(port)].empty() && !flowError.empty())
            form_.ShowPortStatus(port, flowError, kColourRed, -1);
    }
    EndRun();
}

void RunController::WriteFinishedPortOutputs() {
    Run& r = *run_;
    const settings::SYSTEM_INI& system = r.settings.system;
    for (int port = 0; port < kPortCount; ++port) {
        Port& slot = r.ports[static_cast<std::size_t>(port)];
        // A port closed as hung was written when it was closed.
        if (!slot.worker || (r.cutMask >> port & 1u) != 0) continue;
        const PortRunRecord& record = records_[static_cast<std::size_t>(port)];
        const bool passed = (r.passed >> port & 1u) != 0;
        reportCodes_[static_cast<std::size_t>(port)] = passed ? record.subCode : record.majorCode;
        if (system.SaveSNIni != 0) (void)WritePassFailMarker(toolFolder_, TextOf(record.portSerial), passed);
        WritePortOutputs(port, record, passed);
        slot.worker.reset();
        slot.context.reset();
    }
}

void RunController::WritePortOutputs(int port, const PortRunRecord& record, bool passed) {
    const Run& r = *run_;
    const settings::SYSTEM_INI& system = r.settings.system;
    PortRunRecord& writable = records_[static_cast<std::size_t>(port)];
    if (system.EnabledPemuLog != 0)
        (void)SavePemuStationLog(PemuStationLogInputOf(record, r.inputs.pretestOptionIndex), r.inputs.pemuPlace);
    if (system.ENSNINDICATOR != 0) {
        platform::IniFile spare(toolFolder_ / kSpareBlockFile);
        (void)spare.WriteString(PortText("Port%d", port + 1), "SpareblockInfo",
                                record.spareCount < 0 ? std::string("FAIL") : std::to_string(record.spareCount));
        // The PSID file holds the drives' physical security ids: owner-readable only.
        platform::IniFile psid = platform::IniFile::FromText("");
        if (auto existing = platform::ReadFileBytes(toolFolder_ / kPsidFile, 1u << 20); existing.ok())
            psid = platform::IniFile::FromText(std::string(existing.value().begin(), existing.value().end()));
        const auto& bytes = record.mpInfoIdText;
        std::string value;
        // The PSID is text; a field that holds none (or no text) leaves the value empty, never a
        // line the file cannot keep.
        for (std::uint8_t byte : bytes) {
            if (byte < 0x20 || byte > 0x7E) break;
            value.push_back(static_cast<char>(byte));
        }
        if (psid.WriteString(PortText("Port%d", port + 1), "PSID", value).ok())
            (void)WriteOwnerOnlyFile(toolFolder_ / kPsidFile, psid.Text());
    }
    if (RunLogEnabled(system)) {
        RunLogEntry entry = RunLogEntryOf(record);
        fs::path trace;
        if (system.SaveBrisvelLog == 0 && system.SaveQENLog != 0 && run_->ports[static_cast<std::size_t>(port)].context)
            trace = run_->ports[static_cast<std::size_t>(port)].context->worker.tracePath;
        (void)runLog_.AppendRunLog(entry, system, trace);
        writable.runNumber = entry.RunNumber;
    }
    StorePortResultSummary(summaries_[static_cast<std::size_t>(port)], record);
    // The port's outcome, not the run-result word: the flows other than the MP run leave that
    // word at "failed" when they pass.
    stationResults_[static_cast<std::size_t>(port)] =
        passed ? 0 : static_cast<std::uint16_t>(record.majorCode * 256 + record.subCode);
}

void RunController::FormatPassedPorts() {
    Run& r = *run_;
    std::vector<int> targets;
    for (int port = 0; port < kPortCount; ++port) {
        if ((r.passed >> port & 1u) == 0) continue;
        targets.push_back(port);
        form_.ShowPortStatus(port, "Wait for Format Target Disk", kColourBlack, -1);
    }
    if (targets.empty()) return;
    station_.PowerCycleForFormat();
    for (int port : targets) {
        if (!preparation_.PortHasDevice(port)) continue;
        PortRunRecord& record = records_[static_cast<std::size_t>(port)];
        form_.ShowPortStatus(port, "Formatting Target Disk", kColourBlack, -1);
        const FormatOutcome outcome = formatter_(port, record);
        if (outcome.ok) {
            form_.ShowPortStatus(port, PortPassText(record), kColourGreen, 100);
        } else {
            // A drive that could not be formatted leaves the line as a failure.
            record.formatState = 2;
            const std::string text = outcome.text.empty() ? std::string("Format Fail") : outcome.text;
            MarkFailedAfterFlow(port, kFormatMajor, outcome.code, text);
            form_.ShowPortStatus(port, text, kColourRed, 100);
        }
    }
}

void RunController::MarkFailedAfterFlow(int port, std::uint8_t major, std::uint8_t sub, std::string_view text) {
    Run& r = *run_;
    r.passed &= ~(1u << port);
    --passCount_;
    ++failCount_;
    PortRunRecord& record = records_[static_cast<std::size_t>(port)];
    record.resultWord = kResultFailed;
    record.flowOutcome = FlowOutcome::Failed;
    record.majorCode = major;
    record.subCode = sub;
    // No library call failed in these steps.
    record.apiCode = 0;
    record.libraryCode = 0;
    record.librarySubCode = 0;
    CopyText(record.finalText, text);
}

const FlowSettings* RunController::RunSettings() const { return run_ ? &run_->settings : nullptr; }

void RunController::EndRun() {
    Run& r = *run_;
    const settings::SYSTEM_INI& system = r.settings.system;
    const bool anyRan = r.started != 0;
    preparation_.CloseLibraryDrives();

    if (r.inputs.commandLineRun && r.inputs.noCloseRequested)
        (void)WaitHaltOnErrorFile(toolFolder_, [this] { form_.PumpMessages(); });
    if (anyRan && r.settings.MpNoResetMode() && masks_.DeferredIsp() != 0) {
        const PortSubCodes notUp = DeferredIspBringUp(masks_.DeferredIsp() & r.passed, toolFolder_, records_, system,
                                                      form_, preparation_, station_);
        // A drive whose ISP did not come up is not a pass, whatever its flow said.
        for (int port = 0; port < kPortCount; ++port) {
            const std::uint8_t sub = notUp[static_cast<std::size_t>(port)];
            if (sub == 0 || (r.passed >> port & 1u) == 0) continue;
            records_[static_cast<std::size_t>(port)].ispModeStatus = kStepFailed;
            MarkFailedAfterFlow(port, kCheckIspModeMajor, sub,
                                sub == kReadFlashIdSub ? "Read Flash ID fail" : "Fail! ISP can not bring up");
        }
        masks_.ClearDeferredIsp();
    }
    const MainFormSnapshot& form = r.settings.form;
    if (anyRan && formatter_ && !r.settings.usbBridgeMode && form.formatChecked && form.formatVisible)
        FormatPassedPorts();
    WriteFinishedPortOutputs();
    // Slots never switched on for this run stay as they are.
    if (anyRan && !r.inputs.doNotPowerOff && system.DownloadMPISP == 0) station_.PowerOffAfterRun();
    // The links read which ports ran and passed when they are told the results.
    lastStarted_ = r.started;
    lastPassed_ = r.passed;
    station_.ReportResults(reportCodes_, stationResults_);
    form_.ShowPassFailCount(testedCount_, passCount_, failCount_);
    form_.NormalRunFinished(summaries_);
    form_.SaveConfiguration();
    form_.ArmRunTimeCounter(false);
    form_.ShowRunTime(RunTimeText(RunSeconds()));
    form_.ShowFinishPrompt(FinishPromptOf(system, r.inputs.commandLineRun));
    form_.SetStartEnabled(true);

    // A selected port that Start left out (its device gone, its data not built, its drive lost,
    // a foreign flash) did not pass either.
    bool allPassed = anyRan && (r.selected & ~r.started) == 0;
    bool failNoted = false;
    for (int port = 0; port < kPortCount; ++port) {
        if ((r.started >> port & 1u) == 0) continue;
        if ((r.passed >> port & 1u) == 0) {
            allPassed = false;
            if (system.RepeatMPFailStop != 0) failNoted = true;
        }
    }
    lastExitCode_ = allPassed ? 0 : 1;
    lastSelected_ = r.selected;
    lastStarted_ = r.started;
    lastPassed_ = r.passed;
    const bool commandLine = r.inputs.commandLineRun;
    // A run in which nothing ran would repeat itself for ever.
    const bool repeat = system.ShowRepeatMP != 0 && repeat_ && anyRan && !failNoted;
    bool anyAbandoned = false;
    for (const Port& port : r.ports) anyAbandoned = anyAbandoned || port.abandoned;
    // From here on the run is gone (or left to its live workers): r is not used again.
    if (anyAbandoned) lingering_.push_back(std::move(run_));
    run_.reset();
    failTimeOutFired_ = false;

    ReturnFreedMemory();
    platform::TimelineMark("finish ends");
    if (commandLine) {
        (void)settings::WriteCurrentConfigName(toolFolder_, "Default.ini");
        form_.EndCommandLineRun(lastExitCode_);
        return;
    }
    if (repeat) Restart();
}

void RunController::ReadRDTResultFinishHandle() {
    Run& r = *run_;
    const settings::SYSTEM_INI& system = r.settings.system;
    if (r.forceCutOffSeconds != 0 && !forceCutOff_ && RunSeconds() > r.forceCutOffSeconds)
        SomePortWhileOneErrorHandling();
    if (masks_.Running() != 0) return;
    form_.ArmFinishPoll(false);
    const bool withThresholds = system.EnRDTCHCETH != 0;
    for (int port = 0; port < kPortCount; ++port) {
        Port& slot = r.ports[static_cast<std::size_t>(port)];
        if (!slot.worker) continue;
        const bool hung = !slot.worker->Finished() && (r.cutMask >> port & 1u) != 0;
        if (hung) {
            // The record still belongs to the live thread: the page gets a failed read with the
            // time-out text, never a record the thread may be writing.
            slot.abandoned = true;
            RdtReadStatus status{};
            SetRdtReadStatus(status, kStoppedMajor, 0, "", std::string_view(kHungPortText).substr(2));
            const std::vector<std::uint8_t> noRecord(kRdtResultBytes, 0);
            form_.StorePortRdtResult(port, noRecord, {},
                                     std::span(reinterpret_cast<const std::uint8_t*>(&status), kRdtPortStatusBytes));
            continue;
        }
        slot.worker->Join();
        const PortRunRecord& record = records_[static_cast<std::size_t>(port)];
        if (slot.worker->result()) r.passed |= 1u << port;
        form_.StorePortRdtResult(
            port, record.rdtResult,
            withThresholds ? std::span<const std::uint8_t>(record.rdtChCeThresholds) : std::span<const std::uint8_t>(),
            std::span(reinterpret_cast<const std::uint8_t*>(&record.rdtReadStatus), kRdtPortStatusBytes));
        slot.worker.reset();
        slot.context.reset();
    }
    preparation_.CloseLibraryDrives();
    station_.ApplyRdtReadPower(PowerAfterRdtRead(system, r.settings.usbBridgeMode, station_.RdtReadPower(),
                                                 r.started != 0 && !r.inputs.doNotPowerOff));
    form_.ShowIdleButtons();
    form_.ArmRunTimeCounter(false);
    form_.ShowRunTime(RunTimeText(RunSeconds()));
    bool anyAbandoned = false;
    for (const Port& port : r.ports) anyAbandoned = anyAbandoned || port.abandoned;
    lastExitCode_ = r.started != 0 && r.passed == r.started && (r.selected & ~r.started) == 0 ? 0 : 1;
    lastSelected_ = r.selected;
    lastStarted_ = r.started;
    lastPassed_ = r.passed;
    if (anyAbandoned) lingering_.push_back(std::move(run_));
    run_.reset();
    failTimeOutFired_ = false;
    form_.ReadRdtRunFinished();
    ReturnFreedMemory();
}

// ---------------------------------------------------------------------------------------------
// Stop and Restart

void RunController::Restart() {
    if (RunActive()) return;
    masks_.ClearDeferredIsp();
    const RunStartInputs inputs = form_.InputsForRun();
    if (inputs.settings.system.UseInboxDriver != 0) {
        station_.SetAllSlotLightsIdle();
        station_.PowerOn();
    } else if (!inputs.doNotPowerOff) {
        form_.ResetPortPanels();
        form_.ShowStatus("Wait tester power on");
        if (!RestoreSlotPower()) {
            form_.ShowStatus("");
            MsgError(reporter_, "Cannot find 1 slot tester 582");
            return;
        }
    }
    form_.ShowStatus("");
    form_.ShowIdleButtons();
    form_.ReloadSettingSet();
    (void)Start(form_.SelectedPorts());
}

void RunController::SetSlotPower(bool leftOff, bool restored) {
    slotPowerLeftOff_ = leftOff;
    slotPowerRestored_ = restored;
    // The form keeps the flags its close handler and its own power-on read.
    form_.SetSlotPowerState(leftOff, restored);
}

void RunController::Stop() {
    if (RunActive()) return;
    const RunStartInputs inputs = form_.InputsForRun();
    if (inputs.settings.system.UseInboxDriver != 0) {
        station_.SetAllSlotLightsIdle();
        station_.PowerOn();
        SetSlotPower(false, true);
    } else if (station_.PoweredOnForRdtRead() && station_.TesterNeedsFullPowerCycle()) {
        // The drives were changed while powered for the read-out: a full power cycle.
        station_.DeviceChangeStopButton();
        SetSlotPower(false, true);
    } else if (!inputs.doNotPowerOff) {
        SetSlotPower(false, true);
        form_.ShowStatus("Wait tester power on");
        form_.ResetPortPanels();
        RestoreSlotPowerAfterStop(inputs.settings.usbBridgeMode);
    }
    form_.ShowStatus("");
    form_.ShowIdleButtons();
    form_.ReloadSettingSet();
}

bool RunController::RestoreSlotPower() {
    if (!station_.OneSlotTestersInUse()) {
        station_.PowerOn();
        return true;
    }
    if (!station_.DetectOneSlotTesters()) {
        station_.ForgetOneSlotTesters();
        return false;
    }
    station_.PowerOnOneSlotTesters();
    return true;
}

void RunController::RestoreSlotPowerAfterStop(bool usbBridgeMode) {
    if (station_.OneSlotTestersInUse() || usbBridgeMode) (void)RestoreSlotPower();
    else station_.PowerOnAfterStop();
}

// ---------------------------------------------------------------------------------------------
// Between runs

bool RunController::ReadingRdt() const { return run_ != nullptr && run_->readRdtRun; }

PortAnswer RunController::LastPortAnswer(int port) {
    PortAnswer answer;
    if (port < 0 || port >= kPortCount || WorkersAlive()) return answer;
    const PortRunRecord& record = records_[static_cast<std::size_t>(port)];
    // A passed record still holds the major code of its last step: a passed port has no error.
    // A port of the last run passed by that run's outcome (the flows other than the MP run leave
    // the run-result word at "failed" when they pass, and a late step can fail a passed flow).
    const std::uint32_t bit = 1u << port;
    const bool passed = (lastStarted_ & bit) != 0 ? (lastPassed_ & bit) != 0 : record.resultWord == kResultPassed;
    if (!passed) {
        answer.major = record.majorCode;
        answer.sub = record.subCode;
    }
    answer.message = RunLogEntryOf(record).ErrorMessage;
    return answer;
}

RdtDirectReadResult RunController::ReadRdtDirect(int port, const std::string& serial) {
    if (RunActive() || port < 0 || port >= kPortCount) return {};
    return preparation_.ReadRdtDirect(form_.InputsForRun(), port, serial);
}

PortFormatter PostRunFormatter(const RunController& controller) {
    return [&controller](int port, PortRunRecord& record) {
        FormatOutcome outcome;
        const FlowSettings* settings = controller.RunSettings();
        if (!settings) return outcome;
        PortRunRecord* one[] = {&record};
        for (const PortFormatResult& result : FormatPassedPorts(one, *settings, [](int, std::string_view) {})) {
            if (result.port != port) continue;
            outcome.ok = result.formatted && result.code == kVerifyPassed;
            outcome.text = result.message;
            outcome.code = result.code;
        }
        return outcome;
    };
}

}  // namespace fabtool::engine::control
