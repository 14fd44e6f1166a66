// The demo product's whole MP run, timed: the run controller with its real workers on the
// simulated drives of the built tool folder through the real libraries, driven from a Qt event
// loop as the main window drives it (the 100 ms finish poll, the 10 ms UI-call pump), with the
// drives' modelled latencies. One port, then twelve; for each it prints the wall time, the
// drive's own busy time, the waits the flow made on the clock, the tool's own time, peak memory
// and the longest stall of the event loop (a 10 ms timer ticking while the run goes).
// Then the program itself as the line starts it, "VX4810QT_FabTool /s Demo.ini" offscreen in a
// copy of the tool folder with the same latencies, timed from its start to its exit: its wall
// time split into the start (up to the first flow), the drives (first flow to last), and the
// finish and close (the last flow's end to the exit), each of those into the waits the run's
// design prescribes, named by their step, and the tool's own time, from the timeline the program
// writes (FAB_RUN_TIMELINE).
//   mprun            the timed runs, figures against their targets; exit 1 when a port fails
//   mprun --smoke    the same with 1/50 of the latencies, protocol waits 20 times faster and no
//                    targets (for CTest); the program's own run keeps its real waits
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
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
#include <vector>

#include "../SimulationLatencies.h"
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
    const std::string file = bench::WithLatencies(text.str(), scale);
    if (file.empty()) return {};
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

// ---------------------------------------------------------------------------------------------
// The program's own unattended run

struct NamedWait {
    std::string step;
    double seconds = 0;
};

struct Phase {
    double seconds = 0;
    std::map<std::string, double> waits;   // by step
    int unnamedSleeps = 0;
    double unnamedSleepSeconds = 0;
    double Waits() const {
        double sum = 0;
        for (const auto& entry : waits) sum += entry.second;
        return sum;
    }
    double Tool() const { return std::max(0.0, seconds - Waits()); }
};

struct CommandLineFigures {
    int exitCode = -1;
    double wall = 0;
    double peakMb = 0;
    double slowestDriveBusy = 0;
    Phase start, drives, close;
    std::string output;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program in its folder with the given environment added; its exit code, and its
// peak memory from the kernel's account of the child.
int RunChild(const fs::path& folder, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const fs::path& output, double& peakMb) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0) continue;   // the program finds its own libraries
        env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's timeline set against the bench's own start and end of the child.
void SplitTimeline(const std::string& text, std::uint64_t startNs, std::uint64_t endNs, CommandLineFigures& f) {
    struct Event {
        std::uint64_t ns;
        std::string kind, text;
    };
    std::vector<Event> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        Event e;
        in >> e.ns >> e.kind;
        std::getline(in, e.text);
        if (!e.text.empty() && e.text.front() == ' ') e.text.erase(0, 1);
        if (in.fail() && e.kind.empty()) continue;
        events.push_back(std::move(e));
    }
    std::uint64_t firstFlow = 0, lastFlow = 0, finishBegins = 0;
    for (const auto& e : events) {
        if (e.kind == "mark" && e.text.rfind("flow begins", 0) == 0 && (firstFlow == 0 || e.ns < firstFlow)) firstFlow = e.ns;
        if (e.kind == "mark" && e.text.rfind("flow ends", 0) == 0) lastFlow = std::max(lastFlow, e.ns);
        if (e.kind == "mark" && e.text == "finish begins") finishBegins = e.ns;
        if (e.kind == "value" && e.text.rfind("drive-busy-us", 0) == 0) {
            const auto at = e.text.find_last_of(' ');
            f.slowestDriveBusy = std::max(f.slowestDriveBusy, std::strtod(e.text.c_str() + at + 1, nullptr) / 1e6);
        }
    }
    if (firstFlow == 0) firstFlow = lastFlow = endNs;
    auto seconds = [](std::uint64_t from, std::uint64_t to) { return to > from ? static_cast<double>(to - from) / 1e9 : 0.0; };
    f.start.seconds = seconds(startNs, firstFlow);
    f.drives.seconds = seconds(firstFlow, lastFlow);
    f.close.seconds = seconds(lastFlow, endNs);
    auto phaseOf = [&](std::uint64_t ns) -> Phase* {
        if (ns < firstFlow) return &f.start;
        if (ns <= lastFlow) return &f.drives;
        return &f.close;
    };
    // The finish poll: the finish handling sees the last port's end at the next 100 ms tick.
    if (finishBegins > lastFlow)
        f.close.waits["the finish poll, every 100 ms (TM_WaitInitializeCardFinish)"] =
            std::min(0.1, seconds(lastFlow, finishBegins));
    std::vector<std::pair<std::uint64_t, std::string>> open;
    for (const auto& e : events) {
        if (e.kind == "wait+") {
            open.emplace_back(e.ns, e.text);
        } else if (e.kind == "wait-" && !open.empty()) {
            const auto [began, step] = open.back();
            open.pop_back();
            // Only the outermost named wait counts; the steps inside it are its own.
            if (open.empty()) phaseOf(began)->waits[step] += seconds(began, e.ns);
        } else if (e.kind == "sleep") {
            Phase* phase = phaseOf(e.ns);
            ++phase->unnamedSleeps;
            phase->unnamedSleepSeconds += std::strtod(e.text.c_str(), nullptr) / 1000.0;
        }
    }
}

CommandLineFigures RunCommandLine(const fs::path& simulation, std::string& error) {
    CommandLineFigures f;
    TempDir root;
    const fs::path tool = root.path() / "tool";
    fabtest::CopyToolFolder(tool);
    fs::copy_file(simulation, tool / "Simulation.ini", fs::copy_options::overwrite_existing);
    const fs::path timeline = root.path() / "timeline.txt";
    const fs::path output = root.path() / "output.txt";
    const std::vector<std::string> environment = {
        "QT_QPA_PLATFORM=offscreen",
        "FAB_SIMULATION_STATE=" + (root.path() / "state").string(),
        "FAB_RUN_TIMELINE=" + timeline.string(),
    };
    const auto start = std::chrono::steady_clock::now();
    f.exitCode = RunChild(tool, {(tool / "VX4810QT_FabTool").string(), "/s", "Demo.ini"}, environment, output, f.peakMb);
    const auto end = std::chrono::steady_clock::now();
    f.output = ReadWhole(output);
    if (f.exitCode < 0) {
        error = "the program could not be started or did not exit";
        return f;
    }
    f.wall = std::chrono::duration<double>(end - start).count();
    auto ns = [](std::chrono::steady_clock::time_point t) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    SplitTimeline(ReadWhole(timeline), ns(start), ns(end), f);
    return f;
}

void PrintPhase(const char* name, const Phase& phase) {
    std::printf("      %s %.3f s: tool %.3f s", name, phase.seconds, phase.Tool());
    if (phase.unnamedSleeps > 0)
        std::printf(" (of it %d sleep(s) of the UI thread no step names, %.3f s)", phase.unnamedSleeps,
                    phase.unnamedSleepSeconds);
    std::printf("; prescribed waits %.3f s", phase.Waits());
    for (const auto& [step, waited] : phase.waits) std::printf("\n        %.3f s  %s", waited, step.c_str());
    std::printf("\n");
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
    // Built without the window, there is no program to start.
    if (fs::exists(fabtest::ToolDir() / "VX4810QT_FabTool")) {
        std::string error;
        const CommandLineFigures f = RunCommandLine(simulation, error);
        if (!error.empty()) {
            std::fprintf(stderr, "mprun: VX4810QT_FabTool /s Demo.ini: %s\n", error.c_str());
            return 2;
        }
        if (f.exitCode != 0) {
            std::printf("FAIL VX4810QT_FabTool /s Demo.ini exited %d:\n%s", f.exitCode, f.output.c_str());
            ++failed;
        }
        std::printf("mprun /s Demo.ini: exit %d; wall %.3f s = start %.3f s + drives %.3f s (first flow to last; the "
                    "slowest drive busy %.3f s) + finish and close %.3f s; peak memory %.0f MB\n",
                    f.exitCode, f.wall, f.start.seconds, f.drives.seconds, f.slowestDriveBusy, f.close.seconds, f.peakMb);
        PrintPhase("start", f.start);
        PrintPhase("finish and close", f.close);
        const double after = f.close.Tool();
        std::printf("      the tool's own time after the last drive: %.3f s (target < 1 s): %s\n", after,
                    after < 1.0 ? "met" : "MISSED");
        if (!smoke) missed |= after >= 1.0;

        // A day in one window, held against this run's peak.
        const fs::path dayrun = fabtest::BuildDir() / "bin" / "dayrun";
        if (fs::exists(dayrun)) {
            TempDir dayFolder;
            double dayPeak = 0;
            char peakText[32];
            std::snprintf(peakText, sizeof peakText, "%.1f", f.peakMb);
            const fs::path dayOutput = dayFolder.path() / "output.txt";
            const int dayExit = RunChild(dayFolder.path(),
                                         {dayrun.string(), "--runs", smoke ? "2" : "20", "--latency-scale",
                                          smoke ? "0.02" : "1", "--single-run-peak-mb", peakText},
                                         {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + dayFolder.path().string()},
                                         dayOutput, dayPeak);
            std::istringstream dayLines(ReadWhole(dayOutput));
            for (std::string line; std::getline(dayLines, line);)
                if (line.rfind("dayrun:", 0) == 0) std::printf("mprun window %s\n", line.c_str() + 7);
            if (dayExit != 0) {
                std::printf("FAIL the day in one window (dayrun) exited %d:\n%s", dayExit, ReadWhole(dayOutput).c_str());
                ++failed;
            }
        }
    }
    if (!smoke) std::printf("targets (tool < 3 %%, 12 ports <= 1.1 x one, memory within budget, stall <= 100 ms, "
                            "the program's own time after the last drive < 1 s): %s\n",
                            missed ? "MISSED" : "met");
    return failed ? 1 : 0;
}
