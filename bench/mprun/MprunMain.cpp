// The demo product's whole MP run, timed: the run controller with its real workers on the
// simulated drives of the built tool folder through the real libraries, driven from a Qt event
// loop as the main window drives it (the 100 ms finish poll, the 10 ms UI-call pump), with the
// drives' modelled latencies. One port, then twelve; for each it prints the wall time, the
// drive's own busy time, the waits the flow made on the clock, the tool's own time, peak memory
// and the longest stall of the event loop (a 10 ms timer ticking while the run goes).
//   mprun            the timed runs, figures against their targets; exit 1 when a port fails
//   mprun --smoke    the same with 1/50 of the latencies, protocol waits 20 times faster and no
//                    targets (for CTest)
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "FlowDispatch.h"
#include "PacedClock.h"
#include "PortBuffers.h"
#include "QuietRunForm.h"
#include "RunControl.h"
#include "SimulatedPorts.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "platform/Clock.h"

namespace {

namespace fs = std::filesystem;
namespace fe = fabtool::engine;
namespace fc = fabtool::engine::control;

// The system clock, counting each thread's sleeps.
class CountingClock final : public platform::Clock {
public:
    explicit CountingClock(platform::Clock& inner) : inner_(inner) {}
    void Sleep(std::chrono::milliseconds duration) override {
        const auto before = std::chrono::steady_clock::now();
        inner_.Sleep(duration);
        sleptUs_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
    }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    platform::LocalTime Now() override { return inner_.Now(); }
    static std::uint64_t ThreadSleptUs() { return sleptUs_; }

private:
    platform::Clock& inner_;
    static thread_local std::uint64_t sleptUs_;
};
thread_local std::uint64_t CountingClock::sleptUs_ = 0;

std::uint64_t VmHwmKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct BenchForm final : fc::RunForm {
    fc::RunStartInputs inputs;
    fc::RunController* controller = nullptr;
    QTimer* finishPoll = nullptr;
    std::array<std::string, fe::kPortCount> lastText;

    fc::RunStartInputs InputsForRun() override { return inputs; }
    std::uint32_t SelectedPorts() override { return 0; }
    void SetStartEnabled(bool) override {}
    void EnterRunState() override {}
    void ShowFinishButtons() override {}
    void ShowIdleButtons() override {}
    void ArmFinishPoll(bool on) override {
        if (on) finishPoll->start();
        else finishPoll->stop();
    }
    void ArmRunTimeCounter(bool) override {}
    void ShowRunTime(std::string_view) override {}
    void ShowStatus(std::string_view) override {}
    void ShowPortStatus(int port, std::string_view text, int, int) override {
        lastText[static_cast<std::size_t>(port)] = text;
    }
    void ResetPortPanels() override {}
    void ShowPassFailCount(int, int, int) override {}
    void SaveConfiguration() override {}
    void ReloadSettingSet() override {}
    void EndCommandLineRun(int) override {}
    void PumpMessages() override { QCoreApplication::processEvents(); }
    // As the main window waits: the events handled in 10 ms slices.
    void WaitWithMessages(std::uint32_t ms) override {
        platform::Clock& clock = platform::CurrentClock();
        const std::uint32_t start = clock.TickCount();
        for (std::uint32_t waited = 0; waited < ms; waited = clock.TickCount() - start) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.SleepMs(std::min<std::uint32_t>(10, ms - waited));
        }
    }
};

struct BenchPreparation final : fc::RunPreparation {
    explicit BenchPreparation(fe::testing::SimulatedPorts& simulated) : ports(simulated) {}
    fe::testing::SimulatedPorts& ports;
    bool CheckSerialOverflow() override { return true; }
    Export WriteExportSet() override { return Export::Written; }
    bool WipeVolumes(const fabtool::settings::TestProcedureStruct&) override { return false; }
    bool ScanLibraryDrives() override { return true; }
    bool PortHasDevice(int) override { return true; }
    bool FlashIdMatches(int) override { return true; }
    fe::images::PortBuildResult BuildPortRunData(fe::PortRunRecord& record) override {
        fe::images::PortBuildResult result;
        std::string why;
        result.result = ports.PreparePort(record, record.portIndex, &why) ? 1 : 0;
        if (!result.result) result.messages.push_back(why);
        return result;
    }
    fabtool::VX4810QT* DeviceOf(int port) override { return &ports.device(port); }
    DriveRef LibraryDriveOf(int port) override { return ports.libraryDrive(port); }
    const fe::TestLibraryExports& Exports() override { return ports.dll(); }
    void CloseLibraryDrives() override {}
};

struct Figures {
    int ports = 0;
    int passed = 0;
    double wall = 0;       // Start to the end of the finish handling
    double busy = 0;       // the slowest port: its drive's own modelled time
    double waits = 0;      // and the waits its flow made on the clock besides the drive's sleeps
    double longestStallMs = 0;
    double budgetMb = 0;   // the ports' buffers and records and the simulated drives' pages
    // Where the tool's own time goes: Start up to the first flow, the slowest flow's own time
    // besides its drive and waits, and its end to the close of the finish handling.
    double startToFirstFlow = 0;
    double flowOverhead = 0;
    double lastFlowToClose = 0;
    std::vector<std::string> failures;
    double Tool() const { return wall - busy - waits; }
};

// The simulation of the tool folder with latencies added to its [Simulation] section.
fs::path SimulationWithLatencies(const fs::path& folder, double scale) {
    std::ifstream in(fabtest::ToolDir() / "Simulation.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string file = text.str();
    // Latencies of a TLC part in SLC mode (as the pretest bench uses).
    auto us = [&](double value) { return std::to_string(std::max<long>(1, static_cast<long>(value * scale))); };
    const std::string latencies = "\nCommandUs=" + us(20) + "\nReadUs=" + us(60) + "\nProgramUs=" + us(500) +
                                  "\nEraseUs=" + us(3000);
    const auto at = file.find("\n[Simulation]");
    if (at == std::string::npos) return {};
    file.insert(at + std::strlen("\n[Simulation]"), latencies);
    const fs::path path = folder / "Simulation.ini";
    std::ofstream(path) << file;
    return path;
}

Figures RunOnce(int portCount, std::string& error) {
    Figures figures;
    figures.ports = portCount;
    auto opened = fe::testing::SimulatedPorts::Open();
    if (!opened) {
        error = opened.error();
        return figures;
    }
    fe::testing::SimulatedPorts& ports = **opened;
    ports.settings().form.formatChecked = false;   // the post-run format needs loop devices
    auto records = fe::MakePortRunRecords();
    BenchForm form;
    form.inputs.settings = ports.settings();
    BenchPreparation preparation(ports);
    fc::IdleRunStation station;
    fe::RecordingReporter reporter;
    fc::RunController controller(*records, form, preparation, station, reporter, ports.toolFolder());
    form.controller = &controller;

    std::mutex lock;
    std::array<std::uint64_t, fe::kPortCount> flowSleptUs{};
    std::array<double, fe::kPortCount> flowSeconds{};
    using Steady = std::chrono::steady_clock;
    std::optional<Steady::time_point> firstFlow, lastFlowEnd;
    controller.SetFlowRunner([&](fe::FlowContext& context, fe::InitFlow flow) {
        const auto began = Steady::now();
        {
            std::lock_guard hold(lock);
            if (!firstFlow || began < *firstFlow) firstFlow = began;
        }
        const std::uint64_t before = CountingClock::ThreadSleptUs();
        const bool passed = fe::RunInitFlow(context, flow);
        const auto ended = Steady::now();
        std::lock_guard hold(lock);
        const auto port = static_cast<std::size_t>(context.record.portIndex);
        flowSleptUs[port] = CountingClock::ThreadSleptUs() - before;
        flowSeconds[port] = std::chrono::duration<double>(ended - began).count();
        if (!lastFlowEnd || ended > *lastFlowEnd) lastFlowEnd = ended;
        return passed;
    });

    QTimer finishPoll;
    finishPoll.setInterval(100);
    QObject::connect(&finishPoll, &QTimer::timeout, [&] { controller.FinishPoll(); });
    form.finishPoll = &finishPoll;
    QTimer pump;
    pump.setInterval(10);
    QObject::connect(&pump, &QTimer::timeout, [&] { controller.PumpUiCalls(); });
    pump.start();
    // The UI thread's pulse: a 10 ms timer whose longest gap beyond its interval is the stall.
    QTimer pulse;
    pulse.setInterval(10);
    pulse.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sincePulse;
    qint64 longestGapUs = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        longestGapUs = std::max(longestGapUs, sincePulse.nsecsElapsed() / 1000);
        sincePulse.restart();
    });
    QTimer done;
    done.setInterval(20);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!controller.Running() && !controller.WorkersAlive()) QCoreApplication::quit();
    });

    const std::uint32_t selected = portCount >= fe::kPortCount ? 0xFFFu : (1u << portCount) - 1u;
    const auto start = std::chrono::steady_clock::now();
    QTimer::singleShot(0, [&] {
        sincePulse.start();
        pulse.start();
        done.start();
        if (!controller.Start(selected)) QCoreApplication::quit();
    });
    QCoreApplication::exec();
    const auto closed = std::chrono::steady_clock::now();
    figures.wall = std::chrono::duration<double>(closed - start).count();
    if (firstFlow) figures.startToFirstFlow = std::chrono::duration<double>(*firstFlow - start).count();
    if (lastFlowEnd) figures.lastFlowToClose = std::chrono::duration<double>(closed - *lastFlowEnd).count();
    figures.longestStallMs = std::max<double>(0.0, static_cast<double>(longestGapUs) / 1000.0 - 10.0);

    figures.passed = static_cast<int>(std::popcount(controller.LastPassedPorts()));
    const auto sizes = fe::PortBufferSizesFor(ports.settings().system.StatusBinSize,
                                              (*records)[0].rdtResultSizeKb);
    std::size_t perPort = sizeof(fe::PortRunRecord);
    if (sizes)
        for (std::size_t bytes : *sizes) perPort += bytes;
    std::size_t flashBytes = 0;
    for (int port = 0; port < fe::kPortCount; ++port) {
        simdrive::SimulatedDrive* drive = ports.simulation().Drive(static_cast<std::size_t>(port));
        flashBytes += drive->FlashBytesInUse();
        if ((selected >> port & 1u) == 0) continue;
        if ((controller.LastPassedPorts() >> port & 1u) == 0)
            figures.failures.push_back("port " + std::to_string(port + 1) + ": " + form.lastText[static_cast<std::size_t>(port)]);
    }
    for (int port = 0; port < portCount; ++port) {
        const auto& settings = ports.simulation().settings().drives;
        simdrive::SimulatedDrive* drive = nullptr;
        for (std::size_t i = 0; i < settings.size(); ++i)
            if (settings[i].port == port + 1) drive = ports.simulation().Drive(i);
        if (!drive) continue;
        const double busy = static_cast<double>(drive->BusyMicros()) / 1e6;
        const double waits =
            static_cast<double>(flowSleptUs[static_cast<std::size_t>(port)]) / 1e6 - static_cast<double>(drive->SleptMicros()) / 1e6;
        if (busy + waits > figures.busy + figures.waits) {
            figures.busy = busy;
            figures.waits = std::max(0.0, waits);
            figures.flowOverhead = flowSeconds[static_cast<std::size_t>(port)] - busy - figures.waits;
        }
    }
    figures.budgetMb = static_cast<double>(perPort * static_cast<std::size_t>(portCount) + flashBytes) / 1048576.0 + 150.0;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);
    TempDir folder;
    const fs::path simulation = SimulationWithLatencies(folder.path(), smoke ? 0.02 : 1.0);
    if (simulation.empty()) {
        std::fprintf(stderr, "mprun: no [Simulation] section in the tool folder's Simulation.ini\n");
        return 2;
    }
    ::setenv(simdrive::kSimulationFileVariable, simulation.c_str(), 1);
    // The smoke run also passes the flow's protocol waits 20 times faster.
    PacedClock paced(20);
    CountingClock counting(smoke ? static_cast<platform::Clock&>(paced) : platform::CurrentClock());
    platform::ScopedClock scoped(counting);

    int failed = 0;
    bool missed = false;
    double oneWall = 0;
    for (int portCount : {1, fe::kPortCount}) {
        std::string error;
        const Figures f = RunOnce(portCount, error);
        if (!error.empty()) {
            std::fprintf(stderr, "mprun: %s\n", error.c_str());
            return 2;
        }
        for (const auto& failure : f.failures) std::printf("FAIL %s\n", failure.c_str());
        failed += f.ports - f.passed;
        const double peakMb = static_cast<double>(VmHwmKb()) / 1024.0;
        const double toolShare = f.wall > 0 ? f.Tool() / f.wall : 0;
        std::printf("mprun %2d port(s): %d passed; wall %.3f s = drive busy %.3f s + flow waits %.3f s + tool %.3f s "
                    "(%.1f %% of wall); peak memory %.0f MB (VmHWM; ru_maxrss %.0f MB; budget %.0f MB); "
                    "longest UI stall %.1f ms\n",
                    f.ports, f.passed, f.wall, f.busy, f.waits, f.Tool(), 100.0 * toolShare, peakMb, PeakRssMb(),
                    f.budgetMb, f.longestStallMs);
        std::printf("      tool time: Start to the first flow %.3f s, the slowest flow beyond its drive and waits %.3f s, "
                    "its end to the run's close %.3f s\n",
                    f.startToFirstFlow, f.flowOverhead, f.lastFlowToClose);
        if (smoke) continue;
        missed |= toolShare >= 0.03 || peakMb > f.budgetMb || f.longestStallMs > 100.0;
        if (portCount == 1) {
            oneWall = f.wall;
        } else if (oneWall > 0) {
            std::printf("mprun %d ports take %.3f x the wall time of one\n", f.ports, f.wall / oneWall);
            missed |= f.wall > 1.1 * oneWall;
        }
    }
    if (!smoke) std::printf("targets (tool < 3 %%, 12 ports <= 1.1 x one, memory within budget, stall <= 100 ms): %s\n",
                            missed ? "MISSED" : "met");
    return failed ? 1 : 0;
}
