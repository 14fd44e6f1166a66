#include "pretest/PretestDrives.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fabprobe/FabprobeApi.h"

namespace pretest {

platform::Expected<std::unique_ptr<PretestDrives>> PretestDrives::Open(simdrive::SimulationSettings settings,
                                                                       std::size_t drives,
                                                                       const std::filesystem::path& dllFolder) {
    if (drives) settings.drives.resize(std::min(drives, settings.drives.size()));
    auto opened = simdrive::Simulation::Open(settings);
    if (!opened) return platform::MakeError(opened.error());
    std::unique_ptr<PretestDrives> self(new PretestDrives());
    self->simulation_ = opened->get();
    simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
    std::error_code ec;
    self->previousFolder_ = std::filesystem::current_path(ec);
    // The library binds the maker library from the directory current at init.
    std::filesystem::current_path(dllFolder, ec);
    if (ec) return platform::MakeError(dllFolder.string() + ": " + ec.message());
    if (VTLInitFabprobeDll() != 1) return platform::MakeError("VTLInitFabprobeDll failed in " + dllFolder.string());
    if (VtlNVMeOpenPCIeDrive(self->table_.driveNumbers, &self->table_.driveCount, nullptr) != 1)
        return platform::MakeError("VtlNVMeOpenPCIeDrive failed");
    return self;
}

PretestDrives::~PretestDrives() {
    VtlNVMeClosePCIeDrive();
    VTLCloseFabprobeDll();
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    std::error_code ec;
    std::filesystem::current_path(previousFolder_, ec);
}

RunFigures PretestDrives::RunAll() {
    RunFigures figures;
    const std::size_t count = std::min<std::size_t>(table_.driveCount, simulation_->DriveCount());
    figures.ports.resize(count);
    std::vector<std::uint64_t> busyBefore(count);
    for (std::size_t i = 0; i < count; ++i) busyBefore[i] = simulation_->Drive(i)->BusyMicros();
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < count; ++i) {
            workers.emplace_back([this, i, &figures] {
                const auto& settings = simulation_->settings();
                const auto& drive = settings.drives[i];
                const simdrive::FlashPart* part = settings.FindFlashPart(drive.flashPart);
                figures.ports[i] = RunPretest(&table_.driveNumbers[i], drive.port, part ? *part : simdrive::FlashPart{});
            });
        }
    }
    figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < count; ++i)
        figures.busySeconds = std::max(figures.busySeconds,
                                       static_cast<double>(simulation_->Drive(i)->BusyMicros() - busyBefore[i]) / 1e6);
    return figures;
}

}  // namespace pretest
