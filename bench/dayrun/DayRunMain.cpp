// A station's day in one window: the main form offscreen on the twelve simulated drives of a
// copy of the built tool folder (the real run engine, libraries and drives, with modelled
// latencies), Start pressed again after each run ends, and the window's resident memory read
// after runs 1, 2, 5 and 20. mprun starts it after timing the program's own unattended run and
// passes that run's peak, against which run 5 is held.
//   dayrun [--runs N] [--latency-scale S] [--single-run-peak-mb MB]
// Exit 1 when a port fails or a memory target is missed, 2 when the day cannot begin.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../SimulationLatencies.h"
#include "FormRunEngine.h"
#include "SimulatedStation.h"
#include "TMainForm.h"
#include "platform/MessageService.h"

namespace {

namespace fs = std::filesystem;
using fabtool::ui::testing::PumpFor;

double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return 0;
}

// The latencies mprun gives its runs, in the copied tool folder's simulation file.
void AddLatencies(const fs::path& tool, double scale) {
    std::ifstream in(tool / "Simulation.ini");
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = bench::WithLatencies(text.str(), scale);
    if (file.empty()) return;
    std::ofstream(tool / "Simulation.ini", std::ios::trunc) << file;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    double scale = 1.0;
    double singleRunPeakMb = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--latency-scale") == 0) scale = std::strtod(argv[i + 1], nullptr);
        else if (std::strcmp(argv[i], "--single-run-peak-mb") == 0) singleRunPeakMb = std::strtod(argv[i + 1], nullptr);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Nobody answers a box in the bench: each takes its first button.
    platform::SetMessageSink([](const platform::MessageRequest& request) {
        std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
        return platform::FirstButtonOf(request.buttons);
    });
    auto& station = fabtool::ui::testing::SimulatedStation::Get([&](const fs::path& tool) { AddLatencies(tool, scale); });

    fabtool::ui::FormRunEngine engine;
    int failed = 0;
    bool missed = false;
    {
        fabtool::ui::TMainForm form(*station.hardware, engine, {});
        if (form.LibraryLoadFailed()) {
            std::fprintf(stderr, "dayrun: the libraries did not load\n");
            return 2;
        }
        form.show();
        if (!PumpFor([&] { return form.masks().present == 0xFFFu; }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "dayrun: the twelve drives were not found\n");
            return 2;
        }
        const double before = StatusMb("VmRSS");
        std::printf("dayrun: resident memory before the first run %.0f MB\n", before);
        std::map<int, double> after;
        for (int run = 1; run <= runs; ++run) {
            const auto began = std::chrono::steady_clock::now();
            form.BTN_MultiDeviceStart2Click();
            const bool ended = PumpFor(
                [&] { return !engine.RunActive() && !form.TM_WaitInitializeCardFinish->isActive(); },
                std::chrono::seconds(900));
            if (!ended) {
                std::fprintf(stderr, "dayrun: run %d did not end\n", run);
                return 2;
            }
            int passed = 0;
            for (const auto& summary : form.PortResultSummaries) passed += summary.state == fabtool::engine::kResultPassed;
            failed += fabtool::engine::kPortCount - passed;
            after[run] = StatusMb("VmRSS");
            if (run == 1 || run == 2 || run == 5 || run == 20 || run == runs)
                std::printf("dayrun: run %2d: %d of 12 passed in %.1f s; resident memory after it %.0f MB (peak so far %.0f MB)\n",
                            run, passed, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                            after[run], StatusMb("VmHWM"));
            std::fflush(stdout);
        }
        if (runs >= 5 && singleRunPeakMb > 0) {
            const bool met = after[5] <= 1.3 * singleRunPeakMb;
            std::printf("dayrun: after run 5 %.0f MB = %.2f x the peak of one /s run (%.0f MB); target <= 1.3 x: %s\n",
                        after[5], after[5] / singleRunPeakMb, singleRunPeakMb, met ? "met" : "MISSED");
            missed |= !met;
        }
        if (runs >= 20) {
            const bool met = after[20] <= 1.1 * after[2];
            std::printf("dayrun: after run 20 %.0f MB = %.2f x after run 2 (%.0f MB); target <= 1.1 x: %s\n", after[20],
                        after[20] / after[2], after[2], met ? "met" : "MISSED");
            missed |= !met;
        }
        form.close();
    }
    return failed != 0 || missed ? 1 : 0;
}
