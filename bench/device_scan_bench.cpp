// The device scan of a full list: 12 simulated drives and 244 other disks, scanned and attached
// as the program does at start-up and after every slot power change. Prints the CPU time of one
// scan; the budget is 200 ms.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "DeviceList.h"
#include "OtherDisks.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace {

// CPU time used by the whole process so far, over all its threads: 1 s and 500,000,000 ns come out
// as 1500. Time spent asleep or blocked does not count.
double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("device_scan_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream ini(dir / "Simulation.ini");
        ini << "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
               "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";
        // Ports 3, 6, 9 and 12 become USB drives, so each scan meets both kinds: four USB and
        // eight with the default transport.
        for (int port = 1; port <= 12; ++port)
            ini << "[Drive" << port << "]\nPort=" << port << "\nFlashPart=Small\n"
                << (port % 3 == 0 ? "Transport=USB\n" : "");
    }
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini");
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    auto simulation = std::move(opened.value());
    constexpr int kOthers = 244;
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    // The backend and the enumerator are wrapped with the same two figures, 12 and 244. Change
    // them together, or the disks listed and the disks that can be opened no longer match.
    platform::ScopedDeviceBackend backend(std::make_shared<fabtool::test::WithOtherDisksBackend>(
        std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation), 12, kOthers));
    platform::ScopedDeviceEnumerator disks(std::make_shared<fabtool::test::WithOtherDisksEnumerator>(
        std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation), 12, kOthers));

    fabtool::AspiLib enumerator;
    std::array<fabtool::VX4810QT, fabtool::kPortCount> objects;
    constexpr int kRuns = 20;
    int attached = 0;
    int listed = 0;
    double worst = 0;
    const double start = CpuMilliseconds();
    for (int run = 0; run < kRuns; ++run) {
        const double before = CpuMilliseconds();
        // The same list and objects serve all twenty scans, so later scans start from filled ones.
        // Both counts are overwritten each time, and the last scan's are reported.
        attached = fabtool::EnumerateDevices(enumerator, objects, false);
        listed = enumerator.GetDeviceCount();
        worst = std::max(worst, CpuMilliseconds() - before);
    }
    const double mean = (CpuMilliseconds() - start) / kRuns;
    std::printf("device scan: %d disks probed (12 drives + %d other disks) and 255 SCSI ports swept; %d listed, %d attached\n",
                12 + kOthers, kOthers, listed, attached);
    std::printf("CPU per scan: mean %.2f ms, worst %.2f ms over %d scans (budget 200 ms)\n", mean, worst, kRuns);
    // No scan may follow this: the backend and the enumerator were built on the object released
    // here.
    simulation.reset();
    fs::remove_all(dir);
    // Exactly 12 must attach, so an attached other disk fails the bench too. The slowest scan is
    // held to the budget, not the mean: a mean of 150 ms with one scan at 210 ms fails.
    return attached == 12 && worst < 200.0 ? 0 : 1;
}
