// The program VX4810QT_FabTool: the tool folder becomes the working folder before any thread
// runs, the simulated drives of the tool folder's simulation file replace the machine's own
// when that file is there, every message reaches the operator through the message box, and the
// main form runs until it is closed.
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "FormRunEngine.h"
#include "SimulationDisks.h"
#include "StationHardware.h"
#include "TFM_MsgBox.h"
#include "TMainForm.h"
#include "WorkingFolder.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/MessageService.h"
#include "platform/RunTimeline.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace {

// For the timed runs: each simulated drive's own busy time, so that the bench can set the
// program's time against the drives'.
void TimelineDriveTimes(simdrive::Simulation* simulation) {
    if (!platform::TimelineEnabled() || simulation == nullptr) return;
    for (std::size_t i = 0; i < simulation->DriveCount(); ++i) {
        const simdrive::SimulatedDrive* drive = simulation->Drive(i);
        if (drive == nullptr || i >= simulation->settings().drives.size()) continue;
        platform::TimelineEvent("value", "drive-busy-us port " + std::to_string(simulation->settings().drives[i].port) +
                                             " " + std::to_string(drive->BusyMicros()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::TimelineMark("program start");
    std::optional<platform::TimelineClock> timelineClock;
    std::optional<platform::ScopedClock> timelineScope;
    if (platform::TimelineEnabled()) {
        timelineClock.emplace();
        timelineScope.emplace(*timelineClock);
    }
    const auto toolFolder = fabtool::engine::ProgramToolFolder();
    if (auto entered = fabtool::engine::EnterToolFolder(toolFolder); !entered.ok()) {
        std::fprintf(stderr, "%s\n", entered.error().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    fabtool::ui::InstallMessageBoxSink();
    if (QGuiApplication::platformName() == "offscreen") {
        // Nobody can answer a box on an offscreen screen: each message goes to the error stream
        // and takes the box's first button, so an unattended run never waits for ever.
        platform::SetMessageSink([](const platform::MessageRequest& request) {
            std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
            return platform::FirstButtonOf(request.buttons);
        });
    }

    auto simulation = simdrive::Simulation::ForProcess(toolFolder);
    if (!simulation.ok()) {
        fabtool::ui::MsgError(simulation.error());
        return 1;
    }
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator;
    std::unique_ptr<fabtool::engine::ScopedSimulatedDisks> disks;
    if (*simulation) {
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(**simulation));
        enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(**simulation));
        disks = std::make_unique<fabtool::engine::ScopedSimulatedDisks>(fabtool::engine::SimulationDisks(**simulation));
    }

    std::vector<std::string> args(argv + 1, argv + argc);
    fabtool::ui::StationHardware hardware(toolFolder, *simulation);
    if (!hardware.startupError().empty()) {
        fabtool::ui::MsgError(hardware.startupError());
        return 1;
    }
    fabtool::ui::FormRunEngine runs;
    int result = 0;
    {
        fabtool::ui::TMainForm form(hardware, runs, args);
        // The configuration named for an unattended run is not there: nothing ran.
        if (form.EndRequested()) return 1;
        form.show();
        result = app.exec();
    }
    TimelineDriveTimes(*simulation);
    platform::TimelineMark("program end");
    return result;
}
