#pragma once
// Ports as a run prepares them, over the built tool folder's twelve simulated drives: the real
// Fabprobe.dll and maker library loaded and bound as the program binds them, the library's drive
// table, the program's device list over the same simulation, and the demo product
// (Config/Demo.ini with its images) exported into a tool folder of the test's own. Flows run on
// these ports exactly as a worker runs them; the drives' state lives in a temporary folder, so
// the shipped simulation stays as it is.
//
// One SimulatedPorts at a time per process (the simulation and the libraries are process-wide).
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "BuildPortMpInfo.h"
#include "DeviceList.h"
#include "FirmwareImageSet.h"
#include "FlowContext.h"
#include "LibraryDrives.h"
#include "PortWorker.h"
#include "RunMasks.h"
#include "RunReporter.h"
#include "SimulatedDisks.h"
#include "TempDir.h"
#include "TestLibrary.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/Expected.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine::testing {

class SimulatedPorts {
public:
    // Opens everything; the error says which stage failed. The clock is the caller's (a fake
    // clock makes the library's protocol waits free).
    static platform::Expected<std::unique_ptr<SimulatedPorts>> Open();
    ~SimulatedPorts();
    SimulatedPorts(const SimulatedPorts&) = delete;
    SimulatedPorts& operator=(const SimulatedPorts&) = delete;

    const TestLibraryExports& dll() const { return library_.exports(); }
    simdrive::Simulation& simulation() { return *simulation_; }
    VX4810QT& device(int port) { return devices_[static_cast<std::size_t>(port)]; }
    DriveRef libraryDrive(int port) const;
    // The library's drive table and the maker library, as the program's Start reopens and reads them.
    LibraryDrives& libraryDrives() { return *drives_; }
    const PassThroughExports& makerLibrary() const { return library_.passThrough(); }

    // The run's settings: the demo configuration and System.ini as read, the exported tool
    // folder, a dump folder inside it. Tests change them before preparing a port.
    FlowSettings& settings() { return settings_; }
    images::FirmwareImageSet& images() { return *images_; }
    const std::filesystem::path& toolFolder() const { return tool_.path(); }
    // The main-form state and services the per-port builder is given at Start (the serial
    // start advances port by port); tests change them before preparing a port.
    images::PortBuildControls& controls() { return controls_; }
    images::PortBuildServices& services() { return services_; }

    // Exports the product again from the current settings and controls, as the station does
    // after changing the parameter page. False with the export's messages in why.
    bool ExportProduct(std::string* why = nullptr);
    // Fills a port's record as Start does: the run options from the settings, the run data built
    // from the exported images, the port's device and library drive. False with the builder's
    // messages in why.
    bool PreparePort(PortRunRecord& record, int port, std::string* why = nullptr);
    // A context over a prepared record with this run's settings and library.
    std::unique_ptr<FlowContext> Context(PortRunRecord& record, FlowServices services = {});

    // One run of a prepared port's worker over its simulated drive, as the run controller starts
    // it: the port marked running in masks, one gate, the flow the worker selects. dll is the
    // library the flow calls (a test may wrap an export); the kit's own when null.
    struct WorkerRun {
        bool passed = false;
        int light = 0;              // the slot light the worker set: +slot on a pass, -slot on a fail
        std::string flowError;      // the flow's error text
        bool rdtFromSysBlocks = false;   // the pretest took the RDT record from the dumped system blocks
    };
    WorkerRun RunOnWorker(PortRunRecord& record, int port, RunMasks& masks, const TestLibraryExports* dll = nullptr);

private:
    SimulatedPorts() = default;
    platform::Expected<void> OpenAll();

    TempDir state_;
    TempDir tool_;
    std::filesystem::path previousFolder_;
    TestLibrary library_;
    RecordingReporter reporter_;
    std::unique_ptr<LibraryDrives> drives_;
    simdrive::Simulation* simulation_ = nullptr;
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator_;
    std::unique_ptr<ScopedSimulatedDisks> disks_;
    AspiLib list_;
    std::array<VX4810QT, kPortCount> devices_;
    std::unique_ptr<images::FirmwareImageSet> images_ = std::make_unique<images::FirmwareImageSet>();
    FlowSettings settings_;
    images::PortBuildControls controls_;
    images::PortBuildServices services_;
};

}  // namespace fabtool::engine::testing
