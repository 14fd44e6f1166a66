// The main form on a station whose twelve simulated drives sit behind a PCIe-switch fixture,
// offscreen, in a process of its own (the process has one simulation). The fixture driver the
// first showing installs stays while the fixture is there, and the close takes it down last,
// after the library's close export and the image buffers. After an RDT read the fixture's
// power goes off and the panels keep what the read drew; with the turn-on-stop option the power
// stays off until the RDT page's power-on.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "FormRunEngine.h"
#include "RdtPortTables.h"
#include "RdtResult.h"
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

TEST(MainFormWithFixture, KeepsTheFixtureDriverWhileTheFixtureIsThereAndReleasesItLastOnClose) {
    static int argc = 1;
    static char name[] = "ui_main_fixture_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    platform::RecordingMessageSink messages;

    const fs::path root = fs::temp_directory_path() / ("ui_main_fixture_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path tool = root / "tool";
    fabtest::CopyToolFolder(tool);
    {
        // The same twelve drives, each in the switch fixture's slot of its port.
        std::ifstream in(fabtest::SourceDir() / "tool" / "Simulation.ini");
        std::string switched;
        for (std::string line; std::getline(in, line);) {
            switched += line + "\n";
            std::string_view header = line;
            if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
            if (header.starts_with("[Drive") && header.ends_with("]")) switched += "Transport=Switch\n";
        }
        std::ofstream(tool / "Simulation.ini", std::ios::trunc) << switched;
    }
    ::setenv("FAB_SIMULATION_STATE", (root / "state").c_str(), 1);
    ASSERT_TRUE(engine::EnterToolFolder(tool).ok());
    auto opened = simdrive::Simulation::ForProcess(tool);
    ASSERT_TRUE(opened.ok() && *opened) << (opened.ok() ? "no simulation" : opened.error());
    simdrive::Simulation* simulation = *opened;
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    StationHardware hardware(tool, simulation);
    ASSERT_TRUE(hardware.startupError().empty()) << hardware.startupError();

    FormRunEngine runs;
    auto form = std::make_unique<TMainForm>(hardware, runs, std::vector<std::string>{});
    ASSERT_FALSE(form->LibraryLoadFailed()) << (messages.Count() ? messages.Messages()[0].text : "");
    EXPECT_EQ(form->ImageBuffersAllocated(), 6);
    form->show();
    for (int i = 0; i < 1000 && form->masks().present == 0; ++i) PumpFor(2);
    EXPECT_EQ(form->masks().present, 0xFFFu);
    EXPECT_EQ(form->LB_Status_TesterType->text(), "VTL Tester");
    for (int port = 0; port < kPorts; ++port)
        EXPECT_TRUE(form->ports[static_cast<std::size_t>(port)].LB_Device->text().startsWith("[Port")) << port;

    // The start-up timer releases the driver only on a station without a fixture.
    PumpFor(300);
    EXPECT_TRUE(hardware.fixture().FixtureReady()) << "the fixture driver was taken down with the fixture there";

    {
        // The power-off after an RDT read: the slots go off and the port table follows, but the
        // panels keep what the read drew; Power On is offered again.
        platform::FakeClock clock;
        platform::ScopedClock scoped(clock);
        std::vector<QString> drawn;
        for (const auto& panel : form->ports) drawn.push_back(panel.LB_Device->text());
        form->BTN_PowerOn->setEnabled(false);
        form->TesterPowerOffNoUpdateDeviceList();
        EXPECT_EQ(form->masks().present, 0u) << "the drives left with the slot power";
        for (std::size_t port = 0; port < drawn.size(); ++port)
            EXPECT_EQ(form->ports[port].LB_Device->text(), drawn[port]) << port;
        EXPECT_EQ(form->LB_Status1->text(), "power off complete!!");
        EXPECT_TRUE(form->BTN_PowerOn->isEnabled());
        EXPECT_TRUE(form->PL_FormBase->isEnabled());
        // The drives leave at once here, so the removal wait ends at its first poll; the console
        // program's rescan is not waited for.
        EXPECT_GE(clock.TotalSleptMs(), 500u + 500u + 200u + 1500u)
            << "the fixture's settle waits, the wait before the rescan and the wait before Power On is offered";
        EXPECT_LT(clock.TotalSleptMs(), 2500u + 1500u);
        form->BTN_PowerOnClick();
        EXPECT_EQ(form->masks().present, 0xFFFu);
    }

    {
        // The operator's RDT read from the RDT page on this station: the run reads every port,
        // then the fixture's power goes off the same way, the panels still showing the drives.
        form->PC_Main->setCurrentWidget(form->TS_RDT);
        form->system().ReadRDTThenPowerOff = 1;
        form->system().EnRDTCHCETH = 0;
        form->system().RDTTurnOnStop = 0;
        std::vector<QString> drawn;
        for (const auto& panel : form->ports) drawn.push_back(panel.LB_Device->text());
        form->Button_ShowRDTResult->click();
        EXPECT_TRUE(runs.RdtReadRunning());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while ((runs.RunActive() || form->TM_WaitInitializeCardFinish->isActive() || runs.RdtReadRunning()) &&
               std::chrono::steady_clock::now() < end)
            PumpFor(10);
        ASSERT_FALSE(runs.RdtReadRunning()) << "the RDT-read run did not end";
        for (int port = 0; port < kPorts; ++port) {
            const RdtPortStatus status = DecodeRdtPortStatus(form->rdtTables().Status(port));
            EXPECT_EQ(status.errorCode, 0) << port << ": " << status.message;
            EXPECT_TRUE(HasRdtSignature(form->rdtTables().Record(port))) << port;
        }
        EXPECT_EQ(form->masks().present, 0u) << "the fixture's power is still on after the read";
        for (std::size_t port = 0; port < drawn.size(); ++port)
            EXPECT_EQ(form->ports[port].LB_Device->text(), drawn[port]) << port << ": the panels were redrawn";
        EXPECT_TRUE(form->BTN_PowerOn->isEnabled());
        EXPECT_TRUE(form->PL_FormBase->isEnabled());
        // The RDT page's own power-on brings the drives back and offers the next read.
        ASSERT_TRUE(form->Button_PowerOnRDTPage->isEnabled());
        form->Button_PowerOnRDTPage->click();
        EXPECT_EQ(form->masks().present, 0xFFFu);
        EXPECT_TRUE(form->Button_ShowRDTResult->isEnabled());
    }

    {
        // The same read with the turn-on-stop option as shipped: the fixture's power goes off
        // and stays off until the RDT page's "Power On." brings the drives back through Stop.
        ASSERT_EQ(form->masks().present, 0xFFFu);
        form->PC_Main->setCurrentWidget(form->TS_RDT);
        form->system().RDTTurnOnStop = 1;
        std::vector<QString> drawn;
        for (const auto& panel : form->ports) drawn.push_back(panel.LB_Device->text());
        form->Button_ShowRDTResult->click();
        EXPECT_TRUE(runs.RdtReadRunning());
        EXPECT_EQ(form->Button_PowerOnRDTPage->text(), "Power On.");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while ((runs.RunActive() || form->TM_WaitInitializeCardFinish->isActive() || runs.RdtReadRunning()) &&
               std::chrono::steady_clock::now() < end)
            PumpFor(10);
        ASSERT_FALSE(runs.RdtReadRunning()) << "the RDT-read run did not end";
        for (int port = 0; port < kPorts; ++port) {
            EXPECT_EQ(DecodeRdtPortStatus(form->rdtTables().Status(port)).errorCode, 0) << port;
            EXPECT_FALSE(simulation->DrivePresent(static_cast<std::size_t>(port)))
                << port << ": the drive is still on the bus after the read";
        }
        EXPECT_EQ(form->masks().present, 0u) << "the port table still holds the drives the fixture let go";
        for (std::size_t port = 0; port < drawn.size(); ++port)
            EXPECT_EQ(form->ports[port].LB_Device->text(), drawn[port]) << port << ": the panels were redrawn";
        EXPECT_FALSE(form->PL_Device->isEnabled()) << "the device buttons were not reset";
        EXPECT_TRUE(form->Button_PowerOnRDTPage->isEnabled());
        form->PC_Main->setCurrentWidget(form->TS_MultiDevice);
        EXPECT_FALSE(form->BTN_MultiDeviceStart2->isEnabled()) << "Start is offered on drives that are off";

        form->PC_Main->setCurrentWidget(form->TS_RDT);
        form->Button_PowerOnRDTPage->click();
        for (int i = 0; i < 1000 && form->masks().present != 0xFFFu; ++i) PumpFor(2);
        EXPECT_EQ(form->masks().present, 0xFFFu) << "the RDT page's power-on did not bring the drives back";
        EXPECT_EQ(form->Button_PowerOnRDTPage->text(), "Power On");
        EXPECT_TRUE(form->Button_ShowRDTResult->isEnabled());
        EXPECT_TRUE(form->PL_Device->isEnabled());
    }

    {
        // An MP run on this station: its finish switches the fixture's power off and nothing
        // more, so every panel keeps its port's result for the operator to read.
        form->PC_Main->setCurrentWidget(form->TS_MultiDevice);
        ASSERT_EQ(form->masks().present, 0xFFFu);
        form->BTN_MultiDeviceStart2->click();
        ASSERT_TRUE(runs.RunActive());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while ((runs.RunActive() || form->TM_WaitInitializeCardFinish->isActive()) &&
               std::chrono::steady_clock::now() < end)
            PumpFor(10);
        ASSERT_FALSE(runs.RunActive()) << "the run did not end";
        for (int port = 0; port < kPorts; ++port) {
            const auto& panel = form->ports[static_cast<std::size_t>(port)];
            EXPECT_EQ(form->PortResultSummaries[static_cast<std::size_t>(port)].state, 1) << port;
            EXPECT_TRUE(panel.LB_DeviceStatus->text().contains("Pass", Qt::CaseInsensitive))
                << port << ": " << panel.LB_DeviceStatus->text().toStdString();
            EXPECT_TRUE(panel.LB_Device->text().contains("SN:")) << port << ": the panel was redrawn blank";
            EXPECT_FALSE(simulation->DrivePresent(static_cast<std::size_t>(port)))
                << port << ": the fixture's power is still on after the run";
        }
        // Stop brings the power back and the drives with it.
        ASSERT_TRUE(form->BTN_Stop->isVisible());
        form->BTN_Stop->click();
        for (int i = 0; i < 1000 && form->masks().present != 0xFFFu; ++i) PumpFor(2);
        EXPECT_EQ(form->masks().present, 0xFFFu);
    }

    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->closeSteps(),
              (std::vector<std::string>{"library closed", "libraries freed", "image buffers freed", "fixture released"}));
    EXPECT_EQ(form->ImageBuffersAllocated(), 0);
    EXPECT_FALSE(form->library().testLibraryLoaded());
    EXPECT_FALSE(hardware.fixture().FixtureReady()) << "the fixture driver outlived the program's close";
    EXPECT_FALSE(hardware.fixture().OpenFixtureDriver()) << "the fixture driver's service is still installed";
    form.reset();

    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace fabtool::ui
