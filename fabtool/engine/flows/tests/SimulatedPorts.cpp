/*
 * Builds a demo product in a temporary tool folder, loads the test libraries over a process-wide
 * drive simulation and runs flows on single ports. OpenAll exports the product first, then
 * switches the working folder, loads the libraries and puts the device layer over the same
 * simulation; the destructor undoes the process-wide part. PreparePort turns the shared settings,
 * controls and images into a port record, which Context or RunOnWorker then takes. The serial
 * start in the controls is shared state that PreparePort moves on, so the order of its calls
 * decides which serial a port gets.
 */
#include "SimulatedPorts.h"

#include <stdlib.h>

#include <fstream>

#include "ConfigIni.h"
#include "DemoProductImages.h"
#include "FlashDatabase.h"
#include "FlowDispatch.h"
#include "SaveFileForLinuxBin.h"
#include "SimulationDisks.h"
#include "WorkingFolder.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "TestPaths.h"

namespace fabtool::engine::testing {

namespace fs = std::filesystem;

// When a stage fails, the half-opened object is destroyed on return, so the destructor has to cope
// with drives_ still null and previousFolder_ still empty.
platform::Expected<std::unique_ptr<SimulatedPorts>> SimulatedPorts::Open() {
    std::unique_ptr<SimulatedPorts> ports(new SimulatedPorts());
    auto opened = ports->OpenAll();
    if (!opened) return platform::MakeError(opened.error());
    return ports;
}

platform::Expected<void> SimulatedPorts::OpenAll() {
    // The demo product in a tool folder of our own: configuration, flash database, images and
    // the export set the workers read their packages from.
    const fs::path source = fabtest::SourceDir() / "tool";
    std::error_code error;
    for (const char* folder : {"Config", "FlashDB", "DriveSetting", "Firmware", "Tables", "LightSwitch"}) {
        fs::copy(source / folder, tool_ / folder, fs::copy_options::recursive, error);
        if (error) return platform::MakeError("copy " + std::string(folder) + ": " + error.message());
    }
    fs::create_directories(tool_ / "File For Linux Tool");
    if (auto written = images::WriteDemoProductImages(tool_.path()); !written)
        return platform::MakeError("demo images: " + written.error());
    // As the demo's System.ini has it: the simulated drives report the fourth ROM package.
    settings_.system.EnableBootISPA4 = 1;
    // EnableBootISPA4 is set before this call because the reader is handed settings_.system along
    // with the procedure it fills.
    auto read = settings::ReadConfigIni(tool_ / "Config" / "Demo.ini", {tool_.path()}, settings_.system,
                                        settings_.procedure);
    if (!read) return platform::MakeError("Demo.ini: " + read.error());
    // The core lengths and the part name come out of Demo.ini and go into images_ before the flash
    // database lookup and the export, which both work on images_.
    images_->Core0Length = read->lengths.Core0Length;
    images_->Core1Length = read->lengths.Core1Length;
    images_->FlashDbEntry.partName = settings_.procedure.FlashPartNum;
    if (auto entry = settings::ReadFlashDbEntry(tool_.path(), images_->FlashDbEntry); !entry)
        return platform::MakeError("flash database: " + entry.error());
    controls_.driveSetting.flashListText = settings_.procedure.FlashPartNum;
    if (std::string why; !ExportProduct(&why)) return platform::MakeError(why);
    settings_.toolFolder = tool_.path().string() + "/";
    settings_.dumpFolder = (tool_ / "TestResult" / "PtestLogFile_Drive").string();
    controls_.snStart = settings_.procedure.SERIALBEGIN;
    controls_.snMask = settings_.procedure.SERIALMASK;
    controls_.psidSet = settings_.procedure.PSIDInfo;
    controls_.msidSet = settings_.procedure.MSIDInfo;
    services_.toolFolder = tool_.path();

    // The libraries of the built tool folder over its simulation, with our own state folder.
    previousFolder_ = fs::current_path();
    // The folder to return to is saved just before this, so a failure from here on still restores
    // it.
    if (auto entered = EnterToolFolder(fabtest::ToolDir()); !entered) return platform::MakeError(entered.error());
    ::setenv(simdrive::kStateFolderVariable, state_.path().c_str(), 1);
    // Drops a simulation left over in the process; the state folder variable is already set, so
    // the one opened next keeps its state in state_.
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    // The loader gets a copy, so nothing it changes in its argument reaches settings_.system.
    settings::SYSTEM_INI bindSystem = settings_.system;
    if (library_.LoadTestLibraries(fabtest::ToolDir(), bindSystem, reporter_) != 1)
        return platform::MakeError("the libraries did not load");
    drives_ = std::make_unique<LibraryDrives>(library_.exports(), library_.passThrough());
    if (drives_->ScanLibraryDrives(true, {}, reporter_) != 1 || drives_->driveCount() != kPortCount)
        return platform::MakeError("the library found " + std::to_string(drives_->driveCount()) + " drives");
    // The process owns the simulation, and simulation_ only points at it.
    auto simulation = simdrive::Simulation::ForProcess(fabtest::ToolDir());
    if (!simulation || !*simulation) return platform::MakeError("no simulation in the tool folder");
    simulation_ = *simulation;
    backend_ = std::make_unique<platform::ScopedDeviceBackend>(
        std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_));
    enumerator_ = std::make_unique<platform::ScopedDeviceEnumerator>(
        std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation_));
    disks_ = std::make_unique<ScopedSimulatedDisks>(SimulationDisks(*simulation_));
    // Runs after the scoped backend and enumerator are in place, so the list is filled from the
    // simulated drives and not from the machine's own.
    if (EnumerateDevices(list_, devices_, false) != kPortCount)
        return platform::MakeError("the device list does not hold the twelve drives");
    return {};
}

// Teardown order matters: the drives are closed while the library is still loaded, and the
// enumerator and backend, built over *simulation_, go before the simulation is dropped.
SimulatedPorts::~SimulatedPorts() {
    if (drives_) drives_->CloseLibraryDrives(reporter_);
    library_.CloseTestLibrary();
    library_.FreeTestLibraries();
    enumerator_.reset();
    backend_.reset();
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    ::unsetenv(simdrive::kStateFolderVariable);
    std::error_code ignored;
    // The error_code overload keeps a failed folder change from throwing out of the destructor.
    // The path is empty when opening failed before the folder was switched.
    if (!previousFolder_.empty()) fs::current_path(previousFolder_, ignored);
}

// Reads the settings and controls afresh on each call, so a test can change them and export again.
// The messages are joined into why only on failure, each after a space.
bool SimulatedPorts::ExportProduct(std::string* why) {
    images::ExportInputs in;
    in.load.toolFolder = tool_.path();
    in.load.flashListText = settings_.procedure.FlashPartNum;
    in.load.configName = "Demo";
    in.mpInfoControls = controls_.mpInfo;
    in.driveSettingControls = controls_.driveSetting;
    auto exported = images::SaveFileForLinuxBin(*images_, settings_.procedure, settings_.system, in);
    if (!exported.ok && why) {
        *why = "export set:";
        for (const auto& m : exported.messages) *why += " " + m;
    }
    return exported.ok;
}

DriveRef SimulatedPorts::libraryDrive(int port) const {
    // device() is not const; the cast only serves to read the port's location.
    auto& self = const_cast<SimulatedPorts&>(*this);
    // The two tables are matched by location, since a port number need not equal the library's
    // drive index. No match gives null.
    const int index = drives_->DriveIndexOfLocation(PortLocationIdOf(self.device(port)));
    return index < 0 ? nullptr : drives_->DriveRefOf(index);
}

bool SimulatedPorts::PreparePort(PortRunRecord& r, int port, std::string* why) {
    const auto& t = settings_.procedure;
    const auto& s = settings_.system;
    r.portIndex = port;
    r.doPretest = t.DoPretest != 0;
    r.programIsp = t.ProgramISP != 0;
    r.downloadSpi = t.DownloadSPI != 0;
    r.programRdt = t.ProgramRDT != 0;
    r.checkRdtResult = t.CheckRDTResult != 0;
    r.checkFlashId = t.CheckFlashId != 0;
    r.pretestOption = t.PretestOption;
    r.testWritePerformance = t.TestWritePerformance != 0;
    r.doQc = t.DoQC != 0;
    r.doCopyCompare = t.DoCopyCompare != 0;
    r.checkPcieLane = t.CheckPCIeLane != 0;
    r.keepRdtResult = t.KeepRDTResult != 0;
    r.autoSaveRdtResult = t.AutoSaveRDTResult != 0;
    r.downloadWdMpisp = t.DownloadWDMPISP != 0;
    r.readRdtRun = t.RdtReadRun != 0;
    r.setPmic = s.SetPMIC != 0;
    r.rdtResultSizeKb = s.RDTResultSize;
    r.romCodeTagBound = s.RomCodeTagBound != 0;
    r.showSmartTemperature = s.ShowSmartTemperature != 0;
    r.vornickEdition = s.Vornick != 0;
    r.ravenxEdition = s.Ravenx != 0;
    CopyText(r.flashPartName, t.FlashPartNum);
    // The builder works on copies, so its changes to procedure or system do not carry over to the
    // next port.
    auto procedure = settings_.procedure;
    auto system = settings_.system;
    auto built = images::BuildPortMpInfo(r, *images_, procedure, system, controls_, services_);
    // Taken over before the result is checked, so a build that fails but reports a next serial
    // still moves the start on. Preparing port 0 and then port 7 gives port 7 the serial following
    // port 0's, not one seven further.
    if (built.nextSnStart) controls_.snStart = *built.nextSnStart;
    if (built.result != 1) {
        if (why) {
            *why = "run data:";
            for (const auto& m : built.messages) *why += " " + m;
        }
        return false;
    }
    // Points into devices_, so the record must not be used after this object is gone.
    r.device = &device(port);
    r.libraryDrive = libraryDrive(port);
    if (!r.libraryDrive) {
        if (why) *why = "no library drive at the port's location";
        return false;
    }
    return true;
}

std::unique_ptr<FlowContext> SimulatedPorts::Context(PortRunRecord& record, FlowServices services) {
    return std::make_unique<FlowContext>(record, library_.exports(), settings_, std::move(services));
}

SimulatedPorts::WorkerRun SimulatedPorts::RunOnWorker(PortRunRecord& record, int port, RunMasks& masks,
                                                      const TestLibraryExports* dll) {
    masks.MarkRunning(port);
    // Lent to the flow through the shared settings for this run only and cleared after the join,
    // so no pointer to the caller's masks stays behind.
    settings_.masks = &masks;
    WorkerEnvironment environment;
    environment.masks = &masks;
    WorkerRun run;
    environment.runFlow = [&](PortWorker& worker, InitFlow flow) {
        FlowServices services;
        services.stopRequested = [&worker] { return worker.StopRequested(); };
        FlowContext context(worker.record(), dll ? *dll : library_.exports(), settings_, services);
        const bool passed = RunInitFlow(context, flow);
        // The context ends with this lambda, so what the caller wants from it is copied into run
        // here.
        run.flowError = context.worker.flowErrorText;
        run.rdtFromSysBlocks = context.worker.rdtFromSysBlocks;
        return passed;
    };
    environment.setSlotLight = [&](int slot, bool pass) { run.light = pass ? slot : -slot; };
    PortWorker worker(record, environment);
    StartGate gate;
    worker.Start(gate);
    gate.Open();
    // The lambdas hold references to run and other locals, so the thread must finish before the
    // result is read or this function returns.
    worker.Join();
    settings_.masks = nullptr;
    run.passed = worker.result();
    return run;
}

}  // namespace fabtool::engine::testing
