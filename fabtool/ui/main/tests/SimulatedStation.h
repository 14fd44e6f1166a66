#pragma once
// One station for a whole test binary over the built tool folder's twelve simulated drives: a
// tool folder of the binary's own (<tmp>/<binary>_<pid>), the drives' state beside it, the
// process's simulation behind the device layer and the station's hardware. The process has one
// simulation and one set of libraries, so there is one station per binary.
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "SimulationDisks.h"
#include "StationHardware.h"
#include "TestPaths.h"
#include "WorkingFolder.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::ui::testing {

// Runs the event loop until done() holds or the limit passes; false on the limit.
inline bool PumpFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimulatedStation {
public:
    // prepare, given on the first call only, changes the copied tool folder (its simulation file,
    // System.ini, configurations) before the simulation opens.
    static SimulatedStation& Get(const std::function<void(const std::filesystem::path& tool)>& prepare = {}) {
        static SimulatedStation station(prepare);
        return station;
    }
    std::filesystem::path root, tool;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator;
    std::unique_ptr<engine::ScopedSimulatedDisks> disks;
    std::unique_ptr<StationHardware> hardware;
    simdrive::Simulation* simulation = nullptr;

    ~SimulatedStation() {
        hardware.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

private:
    explicit SimulatedStation(const std::function<void(const std::filesystem::path& tool)>& prepare) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string binary = fs::read_symlink("/proc/self/exe", ec).filename().string();
        root = fs::temp_directory_path() / ((binary.empty() ? "ui_station" : binary) + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        tool = root / "tool";
        fabtest::CopyToolFolder(tool);
        if (prepare) prepare(tool);
        ::setenv("FAB_SIMULATION_STATE", (root / "state").c_str(), 1);
        if (auto entered = engine::EnterToolFolder(tool); !entered.ok()) throw std::runtime_error(entered.error());
        auto opened = simdrive::Simulation::ForProcess(tool);
        if (!opened.ok() || !*opened) throw std::runtime_error("no simulation");
        simulation = *opened;
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        disks = std::make_unique<engine::ScopedSimulatedDisks>(engine::SimulationDisks(*simulation));
        hardware = std::make_unique<StationHardware>(tool, simulation);
    }
};

}  // namespace fabtool::ui::testing
