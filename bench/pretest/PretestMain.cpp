// The pretest on the simulated drives of a tool folder's Simulation.ini.
//   pretest            benchmark: 1 drive, then all 12 in parallel, with modelled latencies;
//                      prints wall time, the drive's own busy time, the waits the steps make
//                      on the clock, the time the tool added, peak memory
//   pretest --ports    one run on every drive of the file, each port's result (scripts/run)
// The run keeps the drives' RDT results (KeepRDTResult on), so the RDT report check runs on
// the demo drives, which come from their RDT burn-in.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pretest/PretestDrives.h"
#include "TestPaths.h"

namespace {

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int PrintPorts(const pretest::RunFigures& figures) {
    int failed = 0;
    for (const auto& port : figures.ports) {
        if (port.passed) {
            std::printf("Port %2d: PASS (%ssystem area read back equal)\n", port.port,
                        port.rdtChecked ? "RDT result read and passed, " : "");
        } else {
            ++failed;
            std::printf("Port %2d: FAIL at %s (code 0x%02X sub 0x%02X) %s\n", port.port, port.failedStep.c_str(),
                        port.errorCode, port.subCode, port.detail.c_str());
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path tool = fabtest::ToolDir();
    const bool portsOnly = argc > 1 && std::strcmp(argv[1], "--ports") == 0;
    auto settings = simdrive::ReadSimulationFile(tool / "Simulation.ini");
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        return 2;
    }
    settings->stateFolder.clear();  // each run starts from fresh drives held in memory
    for (auto& drive : settings->drives) {
        if (!portsOnly) {
            // Latencies of a TLC part in SLC mode, so the drive's busy time is the run's floor.
            drive.timing.commandUs = 20;
            drive.timing.readUs = 60;
            drive.timing.programUs = 500;
            drive.timing.eraseUs = 3000;
        }
    }
    pretest::PretestOptions options;
    options.keepRdtResult = true;
    int failed = 0;
    double oneDriveWall = 0;
    const std::vector<std::size_t> runs = portsOnly ? std::vector<std::size_t>{0} : std::vector<std::size_t>{1, 12};
    for (std::size_t drives : runs) {
        auto opened = pretest::PretestDrives::Open(*settings, drives, tool / "FabpretestDll");
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().c_str());
            return 2;
        }
        const auto figures = (*opened)->RunAll(options);
        failed += PrintPorts(figures);
        if (portsOnly) continue;
        const double floor = figures.FloorSeconds();
        std::printf("pretest %2zu drive(s): wall %.3f s = drive busy %.3f s + step waits %.3f s + tool %.3f s; "
                    "wall / (busy + waits) %.3f; wall / busy %.3f; peak memory %.0f MB "
                    "(port buffers %.0f MB + simulated flash %.0f MB)\n",
                    figures.ports.size(), figures.wallSeconds, figures.busySeconds, figures.waitSeconds,
                    figures.wallSeconds - floor, floor > 0 ? figures.wallSeconds / floor : 0.0,
                    figures.busySeconds > 0 ? figures.wallSeconds / figures.busySeconds : 0.0, PeakMegabytes(),
                    static_cast<double>(figures.bufferBytes) / 1048576.0, static_cast<double>(figures.flashBytes) / 1048576.0);
        if (drives == 1)
            oneDriveWall = figures.wallSeconds;
        else if (oneDriveWall > 0)
            std::printf("pretest %zu drives take %.3f x the wall time of one\n", figures.ports.size(),
                        figures.wallSeconds / oneDriveWall);
    }
    return failed ? 1 : 0;
}
