// The main form on a station whose first drive sits on a one-slot power board, offscreen, in a
// process of its own (the process has one simulation): the board's buttons stop the NVMe driver
// before the power goes and resume it, after the board's 5,500 ms, once the power is back; a
// run's finish powers the board off the same way, and closing the window powers it on again.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "DeviceList.h"
#include "FormRunEngine.h"
#include "StationHardware.h"
#include "TestPaths.h"
#include "WorkingFolder.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/MessageService.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

void PumpFor(int ms) {
    for (int i = 0; i < ms / 2; ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

// How many attached drives answer a command (a stopped driver answers none).
int Answering() {
    std::array<std::uint8_t, 4096> data{};
    int answered = 0;
    for (auto& object : NvmeDevices())
        if (object.IsAttached()) answered += object.IdentifyNvme(data, 0, true);
    return answered;
}

TEST(MainFormWithOneSlotBoard, PowerButtonsStopTheDriverBeforePowerOffAndResumeItAfterPowerOn) {
    static int argc = 1;
    static char name[] = "ui_main_one_slot_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    platform::RecordingMessageSink messages;

    const fs::path root = fs::temp_directory_path() / ("ui_main_one_slot_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    fabtest::CopyToolFolder(tool);
    {
        // The same twelve drives; the first one's slot power comes from a one-slot board.
        std::ifstream in(fabtest::SourceDir() / "tool" / "Simulation.ini");
        std::string boarded;
        for (std::string line; std::getline(in, line);) {
            boarded += line + "\n";
            std::string_view header = line;
            if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
            if (header == "[Drive1]") boarded += "PowerBoard=1\n";
        }
        std::ofstream(tool / "Simulation.ini", std::ios::trunc) << boarded;
    }
    ::setenv("FAB_SIMULATION_STATE", (root / "state").c_str(), 1);
    ASSERT_TRUE(engine::EnterToolFolder(tool).ok());
    auto opened = simdrive::Simulation::ForProcess(tool);
    ASSERT_TRUE(opened.ok() && *opened) << (opened.ok() ? "no simulation" : opened.error());
    simdrive::Simulation* simulation = *opened;
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    StationHardware hardware(tool, simulation);

    FormRunEngine runs;
    auto form = std::make_unique<TMainForm>(hardware, runs, std::vector<std::string>{});
    form->show();
    for (int i = 0; i < 1000 && form->masks().present == 0; ++i) PumpFor(2);
    ASSERT_EQ(form->masks().present, 0xFFFu);

    simdrive::SimulatedDrive* boarded = simulation->Drive(0);
    ASSERT_NE(boarded, nullptr);
    ASSERT_TRUE(boarded->settings().powerBoard);
    {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    form->Button_OneSlot582PowerOn->setEnabled(true);
    form->Button_OneSlot582PowerOn->click();
    EXPECT_EQ(messages.Count(), 0u) << (messages.Count() ? messages.Messages()[0].text : "");
    EXPECT_EQ(form->LB_Status_TesterType->text(), "1 Slot Tester");
    EXPECT_GE(clock.TotalSleptMs(), 5500u + 500u) << "the board's power-on wait and the driver's resume";
    EXPECT_EQ(form->masks().present, 0xFFFu);
    EXPECT_EQ(Answering(), kPorts) << "every drive answers under a resumed driver";

    form->Button_OneSlot582PowerOff->setEnabled(true);
    form->Button_OneSlot582PowerOff->click();
    EXPECT_EQ(Answering(), 0) << "the driver was stopped before the board's power went";
    EXPECT_TRUE(form->Button_OneSlot582PowerOn->isEnabled());

    clock.ClearSleeps();
    form->Button_OneSlot582PowerOn->click();
    EXPECT_EQ(form->masks().present, 0xFFFu) << "the board's drive is back";
    EXPECT_EQ(Answering(), kPorts);
    EXPECT_EQ(boarded->PowerLostUnderDriver(), 0u) << "the board's power went under a running driver";
    }

    // A run on the board's station: its finish stops the driver, then powers the board off.
    form->PC_Main->setCurrentWidget(form->TS_MultiDevice);
    form->BTN_MultiDeviceStart2Click();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while ((runs.RunActive() || form->TM_WaitInitializeCardFinish->isActive()) && std::chrono::steady_clock::now() < end)
        PumpFor(10);
    ASSERT_FALSE(runs.RunActive()) << "the run did not end";
    for (int port = 0; port < kPorts; ++port)
        EXPECT_EQ(form->PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed) << port;
    EXPECT_FALSE(boarded->Present()) << "the board's slot is still powered after the run";
    EXPECT_EQ(boarded->PowerLostUnderDriver(), 0u) << "the finish cut the board's power before the driver let go";
    EXPECT_EQ(Answering(), 0) << "the finish left the driver running";

    // Closing the window restores the slot power the run left off.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(boarded->Present()) << "the board's slot stayed off after the window closed";
    form.reset();
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace fabtool::ui
