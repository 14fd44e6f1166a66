// Copy compare on a zero-latency simulated drive against the simulated namespace's own reads and
// writes of the same range, side by side: what the step adds to the drive's data path (the
// library exports, the retries' bookkeeping, the compare, the progress and stop checks).
//   copy_compare_bench [MB]     range in MB (default 512); prints both rates and their ratio
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CopyCompareRange.h"
#include "DeviceList.h"
#include "FlowContext.h"
#include "FlowSteps.h"
#include "LibraryBinding.h"
#include "NvmeController.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/Module.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fabtool::engine::kCopyCompareChunkBytes;
using fabtool::engine::kCopyCompareChunkSectors;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Fail(const std::string& what) {
    std::fprintf(stderr, "copy_compare_bench: %s\n", what.c_str());
    return 1;
}

// The namespace's own data path: every chunk written, then read back and compared.
bool DriveOwnPass(simdrive::SimulatedDrive& drive, std::uint64_t chunks) {
    std::vector<std::uint8_t> pattern(kCopyCompareChunkBytes), read(kCopyCompareChunkBytes);
    fabtool::engine::FillCopyComparePattern(0, pattern);
    for (std::uint64_t j = 0; j < chunks; ++j)
        if (drive.WriteSectors(j * kCopyCompareChunkSectors, kCopyCompareChunkSectors, pattern) != 0) return false;
    for (std::uint64_t j = 0; j < chunks; ++j) {
        if (drive.ReadSectors(j * kCopyCompareChunkSectors, kCopyCompareChunkSectors, read) != 0) return false;
        if (std::memcmp(read.data(), pattern.data(), read.size()) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int mb = argc > 1 ? std::atoi(argv[1]) : 512;
    if (mb <= 0) return Fail("the range must be a positive number of MB");
    const fs::path dir = fs::temp_directory_path() / ("copy_compare_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    std::ofstream(dir / "Simulation.ini")
        << "[Simulation]\n[FlashPart.Bench]\nChannels=1\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\n"
           "BlocksPerPlane=16\nPagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=EC 3A 98 B3 7E 72\n"
           "[Drive1]\nPort=1\nRunMode=FinalFW\nSerial=BENCH0001\nNamespaceSectors="
        << static_cast<std::uint64_t>(mb) * 2048 * 2 << "\n";
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "state");
    if (!opened.ok()) return Fail(opened.error());
    simdrive::Simulation* simulation = opened->get();
    simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    // The step's waits (retries, progress) go through the platform clock; none is due on a
    // healthy drive, and a fake clock keeps any that were from counting as the tool's time.
    platform::FakeClock fakeClock;
    platform::ScopedClock clockScope(fakeClock);

    fabtool::AspiLib list;
    auto devices = std::make_unique<std::array<fabtool::VX4810QT, fabtool::engine::kPortCount>>();
    if (fabtool::EnumerateDevices(list, *devices, false) != 1) return Fail("the simulated drive is not listed");

    const fs::path previous = fs::current_path();
    fs::current_path(fabtest::ToolDir() / "FabpretestDll");
    auto loaded = platform::Module::Load("Fabprobe.dll");
    if (!loaded.ok()) return Fail(loaded.error());
    platform::Module library = std::move(loaded.value());
    fabtool::engine::TestLibraryExports dll;
    auto settings = std::make_unique<fabtool::engine::FlowSettings>();
    const auto bound = fabtool::engine::BindTestLibrary(fabtool::engine::LookupIn(library), settings->system, dll);
    if (bound.code != 0 || dll.dll_VTLInitFabprobeDll() != 1) return Fail("the library did not start");
    fs::current_path(previous);
    DriveHandleInfo drives{};
    if (dll.dll_VtlNVMeOpenPCIeDrive(drives.driveNumbers, &drives.driveCount, nullptr) != 1 || drives.driveCount != 1)
        return Fail("the library did not open the drive");

    auto record = std::make_unique<fabtool::engine::PortRunRecord>();
    record->device = &(*devices)[0];
    record->libraryDrive = &drives.driveNumbers[0];
    record->copyCompareRangeType = 1;
    record->copyCompareMb = mb;
    settings->toolFolder = dir.string() + "/";
    const std::uint64_t chunks = static_cast<std::uint64_t>(mb) * 2048 / kCopyCompareChunkSectors;
    simdrive::SimulatedDrive& drive = *simulation->Drive(0);

    // Each side three times, alternating, the best run of each counted: the namespace file's pages
    // are warm for both.
    double own = 1e9, step = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        if (!DriveOwnPass(drive, chunks)) return Fail("the namespace's own pass failed");
        own = std::min(own, Seconds(Clock::now() - start));
        fabtool::engine::FlowContext context(*record, dll, *settings);
        start = Clock::now();
        if (!fabtool::engine::CopyCompare(context)) return Fail("copy compare failed");
        step = std::min(step, Seconds(Clock::now() - start));
    }
    const double bytes = 2.0 * static_cast<double>(mb) * 1048576.0;   // written and read
    std::printf("range %d MB (%llu chunks of 64 KB), written and read back\n", mb,
                static_cast<unsigned long long>(chunks));
    std::printf("namespace's own reads and writes: %8.3f s  %8.1f MB/s\n", own, bytes / own / 1048576.0);
    std::printf("copy compare through the library: %8.3f s  %8.1f MB/s\n", step, bytes / step / 1048576.0);
    std::printf("copy compare / own: %.1f %% (target at least 80 %%)\n", 100.0 * own / step);

    dll.dll_VTLCloseFabprobeDll();
    library.Unload();
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    return own / step >= 0.8 ? 0 : 2;
}
