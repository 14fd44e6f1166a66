// Both bad-block scans (erase scan, then original scan) on the largest demo flash part, through
// the library's exports into the simulated drives:
//   - with no modelled latency, the host's CPU time per block (all of it the library's and the
//     simulation's own work);
//   - with the demo latencies, the wall time against the drive's own busy time, on one drive
//     and on twelve drives at once (the scans must add no more than 5 % to what the drive
//     itself spends).
// A timed run that prints its figures; each phase runs in a child process of its own, since a
// process loads its simulation once.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "simdrive/Simulation.h"
#include "simdrive/SimulationFile.h"
#include "steps/BadBlockTables.h"
#include "TestPaths.h"

namespace {

constexpr int kDrives = 12;
constexpr int kCpuRounds = 5;
// Goes into words 13 and 15 of the scan settings. The per-FBlock figure in CpuPhase does not use
// it but divides by the part's blocksPerPlane.
constexpr std::uint16_t kFBlocksPerPart = 256;
constexpr double kAllowedOverhead = 0.05;
// The demo latencies, microseconds: a TLC part's command, page read, page program and block
// erase.
constexpr simdrive::TimingSettings kDemoLatencies{20, 60, 700, 3000};

// Blocks of one drive, counted plane by plane: 2 channels x 2 CEs x 1 die x 2 planes x 64 blocks
// give 512. The cast on the first factor makes the whole product 64 bits wide.
std::uint64_t PlaneBlocks(const simdrive::FlashGeometry& g) {
    return static_cast<std::uint64_t>(g.channels) * g.cesPerChannel * g.diesPerCe * g.planesPerDie * g.blocksPerPlane;
}

simdrive::FlashPart LargestDemoPart() {
    auto settings = simdrive::ReadSimulationFile(fabtest::ToolDirText() + "/Simulation.ini");
    // An unreadable file and an empty list both end the process here, so max_element below has at
    // least one part to return and its result can be dereferenced.
    if (!settings || settings->flashParts.empty()) {
        std::fprintf(stderr, "no demo flash part: %s\n", settings ? "none listed" : settings.error().c_str());
        std::exit(1);
    }
    const auto largest = std::max_element(settings->flashParts.begin(), settings->flashParts.end(), [](auto& a, auto& b) {
        return PlaneBlocks(a.second.geometry) < PlaneBlocks(b.second.geometry);
    });
    return largest->second;
}

void WriteSimulation(const std::filesystem::path& file, const simdrive::FlashPart& part,
                     const simdrive::TimingSettings& latencies) {
    const auto& g = part.geometry;
    std::ofstream ini(file);
    ini << "[Simulation]\nStateFolder=state\nCommandUs=" << latencies.commandUs << "\nReadUs=" << latencies.readUs
        << "\nProgramUs=" << latencies.programUs << "\nEraseUs=" << latencies.eraseUs << "\n[FlashPart.Bench]\nChannels="
        << g.channels << "\nCesPerChannel=" << g.cesPerChannel << "\nDiesPerCe=" << g.diesPerCe
        << "\nPlanesPerDie=" << g.planesPerDie << "\nBlocksPerPlane=" << g.blocksPerPlane
        << "\nPagesPerBlock=" << g.pagesPerBlock << "\nPageDataBytes=" << g.pageDataBytes
        << "\nSpareBytes=" << g.spareBytes << "\nFlashId=";
    // The cast makes the stream write a number, not a character. The switch back to decimal
    // matters for what follows: left in hex, drive 10 would get the section name Drivea.
    for (std::uint8_t b : part.flashId) ini << std::hex << static_cast<int>(b) << std::dec << ' ';
    ini << "\nFactoryBadPerThousand=" << part.factoryBadPerThousand
        << "\nGrownBadPerMillionErases=" << part.grownBadPerMillionErases << "\n";
    // The drives share one flash part but each has its own seed, equal to its port number.
    for (int drive = 1; drive <= kDrives; ++drive)
        ini << "[Drive" << drive << "]\nPort=" << drive << "\nFlashPart=Bench\nSeed=" << drive << "\nRunMode=MPISP\n";
}

DriveHandleInfo OpenDrives() {
    const auto here = std::filesystem::current_path();
    // The library is started with its own folder as the current directory, and the old directory
    // is put back before the result is looked at. The current directory belongs to the whole
    // process, so call this before any scan threads start.
    std::filesystem::current_path(fabtest::ToolDir() / "FabpretestDll");
    const bool ready = VTLInitFabprobeDll() == 1;
    std::filesystem::current_path(here);
    DriveHandleInfo drives{};
    if (!ready || VtlNVMeOpenPCIeDrive(drives.driveNumbers, &drives.driveCount, nullptr) != 1 ||
        drives.driveCount != kDrives) {
        std::fprintf(stderr, "the simulated drives did not open\n");
        std::exit(1);
    }
    return drives;
}

// Gives LatencyRun the simulated drives behind the library's handles, for their busy counters.
// LatencyPhase calls it after OpenDrives, in a child whose environment already names the
// simulation file.
simdrive::Simulation& ProcessSimulation() {
    auto sim = simdrive::Simulation::ForProcess(fabtest::ToolDir());
    if (!sim || !*sim) {
        std::fprintf(stderr, "no simulation in this process\n");
        std::exit(1);
    }
    return **sim;
}

std::vector<std::uint8_t> ScanSettings(const simdrive::FlashGeometry& g) {
    std::vector<std::uint8_t> table(2048, 0);
    const auto set = [&](std::size_t word, std::uint32_t value) {
        // Each value is stored as four bytes, lowest first, at byte 4 x word. set(13, 256) writes
        // 00 01 00 00 to bytes 52 to 55. The highest word used, 142, ends at byte 571, well inside
        // the 2048.
        for (int i = 0; i < 4; ++i) table[4 * word + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    set(13, kFBlocksPerPart);
    set(15, kFBlocksPerPart);
    set(135, static_cast<std::uint32_t>(g.pageDataBytes / 1024));
    set(138, static_cast<std::uint32_t>(g.pagesPerBlock));
    set(139, static_cast<std::uint32_t>(g.blocksPerPlane * g.planesPerDie));
    set(142, static_cast<std::uint32_t>(g.planesPerDie));
    return table;
}

// One drive's erase scan and original scan, as the pretest run orders them.
bool RunScans(const std::int32_t* drive, std::vector<std::uint8_t>& settings) {
    // Every call has its own zeroed tables and report, so calls on different drives share no
    // buffers and no result carries over from an earlier round.
    std::vector<std::uint8_t> erase(fabprobe::kStatusTableBytes, 0), total(fabprobe::kStatusTableBytes, 0),
        org(fabprobe::kStatusTableBytes, 0), report(1024000, 0);
    // The original scan runs only if the erase scan returned 1.
    return VtlPtestScanEraseBadBlock(drive, erase.data(), 512, total.data(), 512, settings.data(), report.data()) == 1 &&
           VtlPtestScanOrgBadBlock(drive, org.data(), 512, settings.data(), report.data()) == 1;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int CpuPhase(const simdrive::FlashPart& part) {
    DriveHandleInfo drives = OpenDrives();
    auto settings = ScanSettings(part.geometry);
    // Taken after the drives are open and the settings built, so start-up work stays out of the
    // figure.
    const double start = ProcessCpuSeconds();
    for (int round = 0; round < kCpuRounds; ++round)
        if (!RunScans(&drives.driveNumbers[0], settings)) {
            std::fprintf(stderr, "a scan failed\n");
            return 1;
        }
    const double cpu = (ProcessCpuSeconds() - start) / kCpuRounds;
    const double blocks = static_cast<double>(PlaneBlocks(part.geometry));
    const double fblocks = part.geometry.blocksPerPlane;
    // Both scans cover the whole drive, hence the factor 2. With 10 ms for a round and 10,000
    // blocks, 0.01 x 1e9 / 20,000 gives 500 ns per block.
    std::printf("zero latency, one drive: %.1f ms CPU for both scans; %.0f ns per block (%.0f blocks), "
                "%.2f us per FBlock (%.0f FBlocks)\n",
                cpu * 1e3, cpu * 1e9 / (2 * blocks), 2 * blocks, cpu * 1e6 / (2 * fblocks), 2 * fblocks);
    return 0;
}

// Wall time of the scans on `count` drives at once against the busiest drive's own busy time.
bool LatencyRun(DriveHandleInfo& drives, simdrive::Simulation& sim, const simdrive::FlashGeometry& g, int count) {
    // The busy counters run on from one measurement to the next, and the twelve-drive run uses
    // drive 0 again after the single run. Only the growth since this point belongs to the run.
    std::vector<std::uint64_t> busyBefore(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) busyBefore[static_cast<std::size_t>(i)] = sim.Drive(static_cast<std::size_t>(i))->BusyMicros();
    // One int per port, not vector<bool>: its packed bits would make neighbouring threads write to
    // the same byte.
    std::vector<int> ok(static_cast<std::size_t>(count), 0);
    const auto start = std::chrono::steady_clock::now();
    {
        // Leaving this block joins the threads, so the wall time includes the slowest port, and
        // the results and busy counters are read only after all scans have ended.
        std::vector<std::jthread> ports;
        for (int i = 0; i < count; ++i)
            ports.emplace_back([&, i] {
                auto settings = ScanSettings(g);
                ok[static_cast<std::size_t>(i)] = RunScans(&drives.driveNumbers[i], settings);
            });
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The drives work side by side, so the wall time is held against the longest busy time, not
    // the sum. A wall time of 2.08 s against 2.00 s busy is 4 % overhead and passes.
    std::uint64_t busiest = 0;
    for (int i = 0; i < count; ++i)
        busiest = std::max(busiest, sim.Drive(static_cast<std::size_t>(i))->BusyMicros() - busyBefore[static_cast<std::size_t>(i)]);
    const double busy = static_cast<double>(busiest) / 1e6;
    const double overhead = wall / busy - 1.0;
    const bool allOk = std::all_of(ok.begin(), ok.end(), [](int v) { return v != 0; });
    std::printf("demo latencies, %2d drive%s: wall %.3f s, drive busy %.3f s, overhead %+.2f %% (limit %.0f %%)%s\n",
                count, count == 1 ? " " : "s", wall, busy, overhead * 100, kAllowedOverhead * 100,
                allOk ? "" : "  A SCAN FAILED");
    return allOk && overhead <= kAllowedOverhead;
}

int LatencyPhase(const simdrive::FlashPart& part) {
    DriveHandleInfo drives = OpenDrives();
    simdrive::Simulation& sim = ProcessSimulation();
    const bool one = LatencyRun(drives, sim, part.geometry, 1);
    // Runs even when the single-drive run missed its limit, so both lines are printed.
    const bool twelve = LatencyRun(drives, sim, part.geometry, kDrives);
    return one && twelve ? 0 : 1;
}

// Runs one phase in a child process with a simulation of its own.
int InChild(const char* name, const simdrive::FlashPart& part, const simdrive::TimingSettings& latencies,
            int (*phase)(const simdrive::FlashPart&)) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("fabprobe-scans-bench-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(folder);
    WriteSimulation(folder / "Simulation.ini", part, latencies);
    // Text still buffered at the fork would be copied into the child and printed twice, once by
    // each process.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(simdrive::kSimulationFileVariable, (folder / "Simulation.ini").c_str(), 1);
        ::setenv(simdrive::kStateFolderVariable, (folder / "state").c_str(), 1);
        // The phase starts the library, so the two variables above must be set first.
        const int result = phase(part);
        // _exit does not flush stdio, so without this the phase's figures could be lost when the
        // output goes to a pipe or file.
        std::fflush(stdout);
        ::_exit(result);
    }
    // As a wait status, 1 means ended by a signal and not a normal exit, so a failed fork or wait
    // falls through to the return value 1. A crashed child gives 1 the same way.
    int status = 1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) status = 1;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main() {
    const simdrive::FlashPart part = LargestDemoPart();
    const auto& g = part.geometry;
    std::printf("flash part \"%s\": %d channels x %d CEs x %d dies x %d planes x %d blocks, %d FBlocks per part\n",
                part.name.c_str(), g.channels, g.cesPerChannel, g.diesPerCe, g.planesPerDie, g.blocksPerPlane,
                kFBlocksPerPart);
    // The parent never starts the library itself, so each child is forked from a process without a
    // loaded simulation. The second phase runs whatever the first returned.
    const int cpu = InChild("cpu", part, {}, CpuPhase);
    const int latency = InChild("latency", part, kDemoLatencies, LatencyPhase);
    return cpu == 0 && latency == 0 ? 0 : 1;
}
