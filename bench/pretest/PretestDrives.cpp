/*
 * Runs the pretest on a set of simulated drives through the real library, one engine worker thread
 * per port, and works out where the time went. Open installs the simulation for the whole process,
 * changes the current directory and then opens the library and its drives, so one instance holds
 * process-wide state until its destructor undoes it. RunAll reads each drive's counters before and
 * after the workers run and splits a port's time into drive work and other waits. Index i means
 * the same port in the drive table, the simulation, the records and the figures.
 */
#include "pretest/PretestDrives.h"

#include "PortWorker.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fabprobe/FabprobeApi.h"
#include "platform/Clock.h"

namespace pretest {
namespace {

// The current clock, with every sleep counted for the thread that asked for it.
class CountingClock final : public platform::Clock {
public:
    explicit CountingClock(platform::Clock& inner) : inner_(inner) {}
    void Sleep(std::chrono::milliseconds duration) override {
        // Counts the duration asked for, in whole milliseconds, not the time that really passed.
        sleptMs_ += static_cast<std::uint64_t>(duration.count());
        inner_.Sleep(duration);
    }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    platform::LocalTime Now() override { return inner_.Now(); }
    static std::uint64_t ThreadSleptMs() { return sleptMs_; }

private:
    platform::Clock& inner_;
    static thread_local std::uint64_t sleptMs_;
};

// One counter per thread, so the workers need no lock. It is never reset; callers take the
// difference of two readings.
thread_local std::uint64_t CountingClock::sleptMs_ = 0;

}  // namespace

platform::Expected<std::unique_ptr<PretestDrives>> PretestDrives::Open(simdrive::SimulationSettings settings,
                                                                       std::size_t drives,
                                                                       const std::filesystem::path& dllFolder) {
    // Zero keeps every configured drive, and a larger number than configured is cut down: 20 asked
    // of 12 gives 12.
    if (drives) settings.drives.resize(std::min(drives, settings.drives.size()));
    auto opened = simdrive::Simulation::Open(settings);
    if (!opened) return platform::MakeError(opened.error());
    std::unique_ptr<PretestDrives> self(new PretestDrives());
    // The raw pointer is taken before the move below hands ownership to the process-wide slot; it
    // stays valid until that simulation is replaced.
    self->simulation_ = opened->get();
    simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
    std::error_code ec;
    self->previousFolder_ = std::filesystem::current_path(ec);
    // The library binds the maker library from the directory current at init.
    std::filesystem::current_path(dllFolder, ec);
    if (ec) return platform::MakeError(dllFolder.string() + ": " + ec.message());
    // From the folder change on, an error return destroys self, and its destructor restores the
    // previous folder and removes the simulation.
    if (VTLInitFabprobeDll() != 1) return platform::MakeError("VTLInitFabprobeDll failed in " + dllFolder.string());
    if (VtlNVMeOpenPCIeDrive(self->table_.driveNumbers, &self->table_.driveCount, nullptr) != 1)
        return platform::MakeError("VtlNVMeOpenPCIeDrive failed");
    return self;
}

PretestDrives::~PretestDrives() {
    // The drives and the library are closed while the simulation they run on is still installed.
    VtlNVMeClosePCIeDrive();
    VTLCloseFabprobeDll();
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    std::error_code ec;
    std::filesystem::current_path(previousFolder_, ec);
}

RunFigures PretestDrives::RunAll(const PretestOptions& options) {
    RunFigures figures;
    const std::size_t count = std::min<std::size_t>(table_.driveCount, simulation_->DriveCount());
    figures.ports.resize(count);
    // Per port: the drive's busy and slept time before the run, and what its thread slept.
    std::vector<std::uint64_t> busyBefore(count), driveSleptBefore(count), threadSleptMs(count);
    for (std::size_t i = 0; i < count; ++i) {
        busyBefore[i] = simulation_->Drive(i)->BusyMicros();
        driveSleptBefore[i] = simulation_->Drive(i)->SleptMicros();
    }
    // The program makes its twelve records once, at start-up; a run only fills them. Made here
    // inside the timed run, zeroing their 40 MB would be counted as the run's own time.
    auto records = fabtool::engine::MakePortRunRecords();
    // Installed before the workers start and kept until after they are joined, so their sleeps
    // through the current clock are counted.
    CountingClock counting(platform::CurrentClock());
    platform::ScopedClock scoped(counting);
    const auto start = std::chrono::steady_clock::now();
    // One engine worker per port, released together; each keeps its port's record.
    {
        fabtool::engine::WorkerEnvironment env;
        // The captured references stay valid because the workers are joined inside this scope.
        // Each worker writes only its own element i, so no lock is needed.
        env.runFlow = [this, &figures, &threadSleptMs, &options](fabtool::engine::PortWorker& worker,
                                                                  fabtool::engine::InitFlow) {
            const std::size_t i = static_cast<std::size_t>(worker.record().portIndex);
            const auto& settings = simulation_->settings();
            const auto& drive = settings.drives[i];
            const simdrive::FlashPart* part = settings.FindFlashPart(drive.flashPart);
            const std::uint64_t sleptBefore = CountingClock::ThreadSleptMs();
            figures.ports[i] = RunPretest(&table_.driveNumbers[i], drive.port, part ? *part : simdrive::FlashPart{},
                                          worker.record(), options, [&worker] { return worker.StopRequested(); });
            threadSleptMs[i] = CountingClock::ThreadSleptMs() - sleptBefore;
            return figures.ports[i].passed;
        };
        // Declared before the workers so that it outlives them.
        fabtool::engine::StartGate gate;
        std::vector<std::unique_ptr<fabtool::engine::PortWorker>> workers;
        for (std::size_t i = 0; i < count; ++i) {
            (*records)[i].portIndex = static_cast<std::int32_t>(i);
            workers.push_back(std::make_unique<fabtool::engine::PortWorker>((*records)[i], env));
            workers.back()->Start(gate);
        }
        gate.Open();
        for (auto& worker : workers) worker->Join();
    }
    figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = 0; i < count; ++i) {
        // The drive's counters run on from before the run, so only the difference belongs to it.
        const auto busy = simulation_->Drive(i)->BusyMicros() - busyBefore[i];
        const auto driveSlept = simulation_->Drive(i)->SleptMicros() - driveSleptBefore[i];
        // The port's thread slept for the drive and for the library's own waits.
        const auto threadSlept = threadSleptMs[i] * 1000;
        // The values are unsigned, so the subtraction is capped. A thread that slept 120000 us
        // with 100000 us for the drive leaves 20000; with 120400 for the drive it leaves 0 instead
        // of wrapping round.
        const auto waits = threadSlept - std::min(threadSlept, driveSlept);
        figures.bufferBytes += figures.ports[i].bufferBytes;
        figures.flashBytes += simulation_->Drive(i)->FlashBytesInUse();
        // Busy and wait time are replaced together, so both describe the same port, while the byte
        // counts above add up over all ports.
        if (static_cast<double>(busy + waits) / 1e6 > figures.FloorSeconds()) {
            figures.busySeconds = static_cast<double>(busy) / 1e6;
            figures.waitSeconds = static_cast<double>(waits) / 1e6;
        }
    }
    return figures;
}

}  // namespace pretest
