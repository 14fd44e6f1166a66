// What the simulated drives cost the host: CPU time of a 4 KB vendor page read (no modelled
// latency, so all of it is the simulation's own cost), how twelve threads on twelve drives
// scale, and the memory twelve drives hold after 10,000 written pages each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Module.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace {

// Loads the settings file from the tool folder and adapts it for a run with the given number of
// drives. A file that can't be read ends the process with status 1, so callers have no failure to
// handle. The resize cuts surplus drives off, or adds default-constructed ones when the file lists
// fewer.
simdrive::SimulationSettings DemoSettings(int drives) {
    auto settings = simdrive::ReadSimulationFile(fabtest::ToolDirText() + "/Simulation.ini");
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        std::exit(1);
    }
    settings->stateFolder.clear();   // memory only: the benchmark measures the drive, not the disk
    settings->drives.resize(static_cast<std::size_t>(drives));
    // Runs after the resize so that added drives get the same run mode as those from the file.
    for (auto& d : settings->drives) d.runMode = simdrive::RunMode::Mpisp;
    return *settings;
}

// Built on the first call; C++ makes other threads wait until that initialisation is complete. The
// instance lives until the process ends, so after a run of the read benchmark its memory is
// already part of the baseline that MemoryAfterTenThousandPages takes.
simdrive::Simulation& Shared() {
    static std::unique_ptr<simdrive::Simulation> sim = [] {
        auto opened = simdrive::Simulation::Open(DemoSettings(12));
        if (!opened) std::exit(1);
        return std::move(*opened);
    }();
    return *sim;
}

// Packs a page address into a vendor command. Dword 10 is the length in 4-byte units: 8 sectors
// give 1024, which is 4096 bytes. Dword 13 holds the block in its low half and the page in its
// high half: block 1, page 5 becomes 0x00050001, so a block must fit in 16 bits.
simdrive::NvmeCommand PageCommand(std::uint8_t opcode, std::uint8_t sub, std::uint32_t sectors, int block, int page) {
    simdrive::NvmeCommand c;
    c.SetOpcode(opcode);
    c.SetDword(10, sectors * 128);
    // Shifts bind tighter than the ors: sub 0x4E gives 0x0001C54E.
    c.SetDword(12, sub | 0xC5u << 8 | 1u << 16);
    c.SetDword(13, static_cast<std::uint32_t>(block) | static_cast<std::uint32_t>(page) << 16);
    return c;
}

void Prepare(simdrive::Simulation& sim, std::size_t drive) {
    std::vector<std::uint8_t> page(8 * 512, 0x3C);
    // The 64 pages of block 1 written here are the ones the read loop cycles through; change both
    // counts together.
    for (int p = 0; p < 64; ++p) {
        page[0] = static_cast<std::uint8_t>(p);
        // Offset 600 lies in the second sector, so two sectors differ from page to page: page 5
        // carries 0x05 at byte 0 and 0xFA here.
        page[600] = static_cast<std::uint8_t>(~p);
        sim.SubmitAdmin(drive, PageCommand(0xC1, 0x83, 8, 1, p), page);
    }
}

// Each thread reads its own drive of the one shared simulation. Thread 0 fills all twelve drives
// whatever the thread count, and that stays out of the timing because the library holds the
// threads at the loop start until all have arrived.
void BM_VendorRead4K(benchmark::State& state) {
    auto& sim = Shared();
    const auto drive = static_cast<std::size_t>(state.thread_index());
    if (state.thread_index() == 0)
        for (std::size_t d = 0; d < 12; ++d) Prepare(sim, d);
    std::vector<std::uint8_t> buffer(4096);
    // One read is checked up front because the timed loop doesn't look at the status.
    if (!sim.SubmitAdmin(drive, PageCommand(0xC2, 0x4E, 8, 1, 0), buffer).ok()) {
        state.SkipWithError("the page read failed");
        return;
    }
    int page = 0;
    for (auto _ : state) {
        // The mask wraps the page number: 63 is followed by 0, so reads stay within the written
        // pages.
        const auto done = sim.SubmitAdmin(drive, PageCommand(0xC2, 0x4E, 8, 1, page++ & 63), buffer);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(buffer.data());
    }
    // These are the counts of one thread; the library adds them up over the threads.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 4096);
}
// Wall-clock time makes the rates comparable across thread counts, which is how scaling shows.
BENCHMARK(BM_VendorRead4K)->Threads(1)->Threads(2)->Threads(4)->Threads(12)->UseRealTime();

// The same read as the test library sends it: through VX4807QTDLL.dll, followed by the
// debug-information read.
void BM_VendorRead4KThroughLibraryWithDebugRead(benchmark::State& state) {
    static platform::Module module = [] {
        // A state folder of its own, so the tool folder's state stays as it was.
        static std::string folder = "/tmp/simdrive-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of a
        // non-const string.
        if (!::mkdtemp(folder.data())) std::exit(1);
        ::setenv("FAB_SIMULATION_STATE", folder.c_str(), 1);
        auto loaded = platform::Module::Load(fabtest::ToolDirText() + "/FabpretestDll/VX4807QTDLL.dll");
        if (!loaded) std::exit(1);
        return std::move(*loaded);
    }();
    using OpenFn = unsigned (*)();
    using PassFn = unsigned (*)(int, unsigned char*, unsigned, unsigned char*);
    // The library is opened once for the process, by whichever thread arrives first; later runs
    // reuse the drive count.
    static const unsigned drives = module.Function<OpenFn>("_OpenLib")();
    auto pass = module.Function<PassFn>("_NVMePassThruVendor");
    if (drives == 0) {
        state.SkipWithError("no drives");
        return;
    }
    const int drive = state.thread_index();
    // Bring the drive onto the test firmware once: one download chunk and a reset.
    std::vector<unsigned char> chunk(64 * 512);
    // PageCommand is used here for its length field: 64 sectors give 8192 dwords, the 32,768 bytes
    // of the chunk. Dwords 12 and 13 are then replaced completely.
    auto download = PageCommand(0xC1, 0x88, 64, 0, 0);
    download.SetDword(12, 0x88u | 0x80u << 24);
    download.SetDword(13, 0);
    auto bytes = download.bytes();
    pass(drive, chunk.data(), static_cast<unsigned>(chunk.size()), bytes.data());
    simdrive::NvmeCommand reset;
    reset.SetOpcode(0xC0);
    reset.SetDword(12, 0x01);
    bytes = reset.bytes();
    pass(drive, nullptr, 0, bytes.data());

    auto read = PageCommand(0xC2, 0x4E, 8, 1, 0).bytes();
    simdrive::NvmeCommand debugCommand;
    debugCommand.SetOpcode(0xC2);
    // 128 dwords are 512 bytes, the size of the info buffer.
    debugCommand.SetDword(10, 128);
    debugCommand.SetDword(12, 0x88);
    auto debug = debugCommand.bytes();
    std::vector<unsigned char> buffer(4096), info(512);
    if (pass(drive, buffer.data(), 4096, read.data()) != 0 || pass(drive, info.data(), 512, debug.data()) != 0) {
        state.SkipWithError("the page read failed");
        return;
    }
    // An iteration is the pair of calls and counts as one item. The command bytes are built
    // beforehand, so the loop doesn't pay for them.
    for (auto _ : state) {
        benchmark::DoNotOptimize(pass(drive, buffer.data(), 4096, read.data()));
        benchmark::DoNotOptimize(pass(drive, info.data(), 512, debug.data()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VendorRead4KThroughLibraryWithDebugRead)->Threads(1)->Threads(12)->UseRealTime();

// The second field of statm is the resident size in memory pages, hence the multiplication: 25,600
// pages of 4,096 bytes are 104,857,600 bytes. If the file can't be opened or parsed, the result is
// 0.
std::size_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Twelve drives, 10,000 pages each, written by twelve threads: every page carries 4 KB of
// distinct data (the rest of its 16 KB stays erased, as a partial program leaves it).
void MemoryAfterTenThousandPages() {
    const std::size_t before = ResidentBytes();
    auto sim = simdrive::Simulation::Open(DemoSettings(12));
    if (!sim) return;
    std::vector<std::thread> threads;
    for (std::size_t d = 0; d < 12; ++d) {
        // The drive index is captured by value because the loop changes it while the threads run.
        // The simulation may be captured by reference, as the threads are joined before it goes
        // away.
        threads.emplace_back([&, d] {
            std::vector<std::uint8_t> page(8 * 512);
            for (int n = 0; n < 10000; ++n) {
                for (std::size_t i = 0; i < page.size(); i += 8) page[i] = static_cast<std::uint8_t>(n * 131 + i + d);
                // Counts through 384 pages per block: n = 1000 is block 2, page 232, and the last,
                // n = 9999, is block 26, page 15. No address comes up twice on a drive.
                auto c = PageCommand(0xC1, 0x83, 8, n / 384, n % 384);
                c.SetDword(14, static_cast<std::uint32_t>(n / 384 % 4));   // spread over the channels
                (*sim)->SubmitAdmin(d, c, page);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::size_t pages = 0;
    std::size_t held = 0;
    for (std::size_t d = 0; d < 12; ++d) {
        pages += (*sim)->Drive(d)->WrittenPages();
        held += (*sim)->Drive(d)->FlashBytesInUse();
    }
    // Taken while the simulation is still alive; after its destruction the growth would no longer
    // include the drives' data.
    const std::size_t after = ResidentBytes();
    std::printf("\nMemory after writing 10,000 pages on each of 12 drives (4 KB of data per 16 KB page):\n");
    std::printf("  pages written       %zu\n", pages);
    std::printf("  flash held by drives %.1f MB (%.0f bytes per page)\n", held / 1e6, static_cast<double>(held) / static_cast<double>(pages));
    std::printf("  process growth      %.1f MB (limit 600 MB)\n", (after - before) / 1e6);
}

}  // namespace

// The memory measurement comes last and isn't a registered benchmark, so it runs whichever
// benchmarks the filter selects.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MemoryAfterTenThousandPages();
    return 0;
}
