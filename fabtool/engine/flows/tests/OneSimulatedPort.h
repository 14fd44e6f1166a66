/*
 * Builds a complete single-port set-up in the constructor and takes it down in reverse in the
 * destructor. A simulation file written to a temporary folder becomes the process simulation, and
 * device access and enumeration are routed to it. The library is then loaded, bound and
 * initialised, and its drive opened. The record joins both views of that drive, and Context()
 * hands it to a flow together with the exports and settings.
 */
#pragma once
// One port over a simulated drive of the test's own simulation file, with its device object and
// its library drive through the real Fabprobe.dll and VX4807QTDLL.dll of the built tool folder,
// as the program binds them; the record, settings and context a flow runs with. The waits run on
// a fake clock.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DeviceList.h"
#include "FlowContext.h"
#include "LibraryBinding.h"
#include "NvmeController.h"
#include "PortRunRecord.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/Module.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabtool::engine::testing {

class OneSimulatedPort {
public:
    // drive: the lines of the simulation file's [Drive1] section (Port=1 is added).
    explicit OneSimulatedPort(const std::string& flashPart, const std::string& drive) {
        namespace fs = std::filesystem;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Open reads it.
        std::ofstream(dir.path() / "Simulation.ini") << "[Simulation]\n" << flashPart << "[Drive1]\nPort=1\n" << drive;
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "state");
        EXPECT_TRUE(opened.ok()) << opened.error();
        // A constructor can't return a failure, so the test goes on with simulation null; drive()
        // must not be called then.
        if (!opened.ok()) return;
        // The raw pointer is taken before the move below gives ownership away; it stays usable
        // until the destructor replaces the process simulation.
        simulation = opened->get();
        simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        EXPECT_EQ(EnumerateDevices(list, devices, false), 1);

        const auto previous = fs::current_path();
        // The library is loaded by bare name, so its folder is made current. The current folder
        // belongs to the whole process and is restored below whether or not the load succeeded.
        fs::current_path(fabtest::ToolDir() / "FabpretestDll");
        auto loaded = platform::Module::Load("Fabprobe.dll");
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        if (loaded.ok()) {
            library = std::move(loaded.value());
            const BindOutcome bound = BindTestLibrary(LookupIn(library), settings.system, dll);
            EXPECT_EQ(bound.code, 0) << bound.bindErrorText;
            // A missing export counts as 0, so it fails the expectation instead of calling through
            // null.
            EXPECT_EQ(dll.dll_VTLInitFabprobeDll ? dll.dll_VTLInitFabprobeDll() : 0, 1);
        }
        fs::current_path(previous);
        if (dll.dll_VtlNVMeOpenPCIeDrive) {
            EXPECT_EQ(dll.dll_VtlNVMeOpenPCIeDrive(drives.driveNumbers, &drives.driveCount, nullptr), 1);
            EXPECT_EQ(drives.driveCount, 1);
        }

        // Both pointers lead into members of this object, so the record must not be used after it
        // is gone.
        record->device = &devices[0];
        record->libraryDrive = &drives.driveNumbers[0];
        settings.toolFolder = (dir.path() / "tool").string() + "/";
        fs::create_directories(dir.path() / "tool");
    }
    // The close call goes through a pointer into the library, so it comes before Unload. The
    // enumerator and backend were built on the simulation and go before it is replaced.
    ~OneSimulatedPort() {
        if (dll.dll_VTLCloseFabprobeDll) dll.dll_VTLCloseFabprobeDll();
        library.Unload();
        enumerator.reset();
        backend.reset();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }

    simdrive::SimulatedDrive& drive() { return *simulation->Drive(0); }
    VX4810QT& device() { return devices[0]; }
    std::filesystem::path tool() const { return dir.path() / "tool"; }
    FlowContext Context(FlowServices services = {}) { return FlowContext(*record, dll, settings, std::move(services)); }

    TempDir dir;
    platform::FakeClock clock;
    // Declared after the clock it installs, so it is destroyed first; both exist before the
    // constructor body runs.
    platform::ScopedClock clockScope{clock};
    simdrive::Simulation* simulation = nullptr;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator;
    AspiLib list;
    std::array<VX4810QT, kPortCount> devices;
    platform::Module library;
    TestLibraryExports dll;
    DriveHandleInfo drives{};
    std::unique_ptr<PortRunRecord> record = std::make_unique<PortRunRecord>();
    FlowSettings settings;
};

}  // namespace fabtool::engine::testing
