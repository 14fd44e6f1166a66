// What the library adds to the drive's own cost: CPU time of one vendor command with its debug
// read through Fabprobe's command path, against the same two exchanges sent straight to the
// maker library (all of that the simulation's own cost, no modelled latency), on one port and
// on twelve ports at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "fabprobe/FabprobeApi.h"
#include "frame/DriverLibrary.h"
#include "TestPaths.h"

namespace {

using namespace fabprobe;

constexpr VendorCommandRow kReadDriveInfo{"dataInVendorCmdReadDriveInfo", kOpcodeDataIn, 0x87, DebugRead::Separate,
                                          ShowIn::Log, ShowIn::Log};

DriveHandleInfo& Drives() {
    static DriveHandleInfo table = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("fabprobe-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream ini(folder / "Simulation.ini");
        ini << "[Simulation]\n[FlashPart.Small]\nChannels=2\nCesPerChannel=2\nDiesPerCe=1\nPlanesPerDie=2\n"
               "BlocksPerPlane=64\nPagesPerBlock=16\nPageDataBytes=4096\nSpareBytes=256\nFlashId=2C A4 64 32 AA 04\n";
        for (int drive = 1; drive <= 12; ++drive) {
            ini << "[Drive" << drive << "]\nPort=" << drive << "\nFlashPart=Small\nRunMode=MPISP\n";
        }
        ini.close();
        ::setenv("FAB_SIMULATION", (folder / "Simulation.ini").c_str(), 1);
        ::setenv("FAB_SIMULATION_STATE", (folder / "state").c_str(), 1);
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(fabtest::ToolDir() / "FabpretestDll");
        const bool ready = VTLInitFabprobeDll() == 1;
        std::filesystem::current_path(here);
        DriveHandleInfo drives{};
        if (!ready || VtlNVMeOpenPCIeDrive(drives.driveNumbers, &drives.driveCount, nullptr) != 1 ||
            drives.driveCount != 12) {
            std::fprintf(stderr, "the simulated drives did not open\n");
            std::exit(1);
        }
        return drives;
    }();
    return table;
}

// The two exchanges alone, straight into the maker library: the simulation's own cost.
void BM_SimulationOnly(benchmark::State& state) {
    DriveHandleInfo& drives = Drives();
    const auto passThru = BoundDriverFunction<DriverFunction::NVMePassThruVendor>();
    const auto index = static_cast<std::int32_t>(state.thread_index() % drives.driveCount);
    std::vector<std::uint8_t> info(1024), debug(512);
    NvmeVendorCommand read = BuildVendorCommand(kOpcodeDataIn, 0x87, 2, {});
    NvmeVendorCommand debugRead = BuildVendorCommand(kOpcodeDataIn, kSubOpDebugInfo, 1, {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(passThru(index, info.data(), 1024, read.bytes.data()));
        benchmark::DoNotOptimize(passThru(index, debug.data(), 512, debugRead.bytes.data()));
    }
}
BENCHMARK(BM_SimulationOnly);
BENCHMARK(BM_SimulationOnly)->Threads(12);

// The same through the library's command path: block, transfer buffers, result rules.
void BM_VendorCommandWithDebugRead(benchmark::State& state) {
    DriveHandleInfo& drives = Drives();
    const DriveRef drive = &drives.driveNumbers[state.thread_index() % drives.driveCount];
    std::vector<std::uint8_t> info(1024), debug(512), report(status::kDefaultBlockSize, 0);
    ReportContext context(report.data());
    for (auto _ : state) {
        if (SendVendorCommand(drive, kReadDriveInfo, {}, {info.data(), 2, debug.data(), 1}, context.get()) != 1) {
            state.SkipWithError("command failed");
            break;
        }
    }
}
BENCHMARK(BM_VendorCommandWithDebugRead);
BENCHMARK(BM_VendorCommandWithDebugRead)->Threads(12);

}  // namespace

BENCHMARK_MAIN();
