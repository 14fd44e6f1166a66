// The main form on the twelve simulated drives of a copy of the tool folder, offscreen.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DeviceList.h"
#include "StationHardware.h"
#include "WorkingFolder.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

// The font configuration library keeps its caches until the process ends; that is not a
// leak of ours, so the leak check of sanitised builds leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

class SwitchableRuns final : public RunController {
public:
    bool active = false;
    int starts = 0;
    bool RunActive() const override { return active; }
    bool StartRun(std::uint32_t) override {
        ++starts;
        return false;
    }
};

// One station for the whole binary: the process has one simulation and one set of libraries.
class Station {
public:
    static Station& Get() {
        static Station station;
        return station;
    }
    fs::path tool;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator;
    std::unique_ptr<StationHardware> hardware;
    fs::path root;

    ~Station() {
        hardware.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

private:
    Station() {
        root = fs::temp_directory_path() / ("ui_main_form_" + std::to_string(::getpid()));
        fs::remove_all(root);
        tool = root / "tool";
        fs::create_directories(tool);
        for (const auto& entry : fs::directory_iterator(FAB_TOOL_DIR)) {
            const auto name = entry.path().filename().string();
            if (name == "SimState" || name == "Log File" || name == "RDT File" || name == "TestResult") continue;
            fs::copy(entry.path(), tool / name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        ::setenv("FAB_SIMULATION_STATE", (root / "state").c_str(), 1);
        if (auto entered = engine::EnterToolFolder(tool); !entered.ok()) throw std::runtime_error(entered.error());
        auto simulation = simdrive::Simulation::ForProcess(tool);
        if (!simulation.ok() || !*simulation) throw std::runtime_error("no simulation");
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(**simulation));
        enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(**simulation));
        hardware = std::make_unique<StationHardware>(tool, *simulation);
    }
};

void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

class MainForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_main_form_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    platform::RecordingMessageSink messages;
};

TEST_F(MainForm, StartsOnTwelveDrivesSwitchesPagesAndClosesInOrder) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    auto form = std::make_unique<TMainForm>(*station.hardware, runs, std::vector<std::string>{});
    ASSERT_FALSE(form->LibraryLoadFailed()) << (messages.Count() ? messages.Messages()[0].text : "");
    EXPECT_EQ(form->ImageBuffersAllocated(), 6);
    EXPECT_TRUE(fs::is_directory(station.tool / "Log File" / "Trace"));
    EXPECT_NE(form->windowTitle().toStdString().find("DLL("), std::string::npos) << form->windowTitle().toStdString();
    EXPECT_EQ(form->MI_Version->text(), "V0127A");

    form->show();
    PumpUntil([&] { return form->masks().present != 0; });
    ASSERT_EQ(form->masks().present, 0xFFFu);
    EXPECT_EQ(form->masks().selected, 0xFFFu);
    EXPECT_EQ(form->masks().single, 0x1u);
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const PortPanel& panel = form->ports[static_cast<std::size_t>(port)];
        EXPECT_NE(panel.SBT_Device->text().indexOf("Disk" + QString::number(port) + ":"), -1) << panel.SBT_Device->text().toStdString();
        EXPECT_TRUE(panel.LB_Device->text().startsWith("[Port" + QString::number(port) + "]FW Rev:"));
        EXPECT_TRUE(panel.SBT_Device->isChecked());
        EXPECT_FALSE(panel.LB_DeviceMode->text().isEmpty());
        EXPECT_EQ(panel.SBT_Device->objectName(), "SBT_Device" + QString::number(port + 1));
    }
    EXPECT_EQ(form->LB_Status_TesterType->text(), "On Board");
    EXPECT_TRUE(fs::exists(station.tool / "File For Linux Tool" / "FlashID.bin"));

    // Off the Main page one port is selected at a time; back on Main all present ports.
    form->PC_Main->setCurrentWidget(form->TS_Parameter);
    EXPECT_FALSE(form->CB_EnableLog->isVisible());
    form->ports[3].SBT_Device->click();
    EXPECT_EQ(form->masks().single, 1u << 3);
    EXPECT_TRUE(form->ports[3].SBT_Device->isChecked());
    EXPECT_FALSE(form->ports[0].SBT_Device->isChecked());
    form->PC_Main->setCurrentWidget(form->TS_MultiDevice);
    EXPECT_TRUE(form->CB_EnableLog->isVisible());
    EXPECT_TRUE(form->ports[0].SBT_Device->isChecked());
    form->ports[5].SBT_Device->click();
    EXPECT_EQ(form->masks().selected, 0xFFFu & ~(1u << 5));

    // Rescans are refused while a run lives, whichever control asks.
    runs.active = true;
    EXPECT_EQ(form->RescanDevices(), -1);
    form->BTN_InitSystemHdd->click();
    form->BTN_PowerOff->click();
    EXPECT_EQ(form->masks().selected, 0xFFFu & ~(1u << 5)) << "the selection survived: nothing rescanned";
    runs.active = false;
    form->BTN_InitSystemHdd->click();
    EXPECT_EQ(form->masks().selected, 0xFFFu);

    form->BTN_MultiDeviceStart2->click();
    EXPECT_EQ(runs.starts, 1);

    // Ctrl+Shift+D widens the window for the debug group and back.
    const int width = form->width();
    form->FormKeyDown(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->width(), 1330);
    EXPECT_TRUE(form->GroupBox_TesterDebugSection->isVisible());
    form->FormKeyDown(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(form->width(), 1330);
    form->FormKeyDown(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->width(), width);
    EXPECT_FALSE(form->GroupBox_TesterDebugSection->isVisible());

    // Closing is refused while the 8-port RDT read runs.
    form->BTN_8PortReadRdt->setEnabled(false);
    EXPECT_FALSE(form->close());
    form->BTN_8PortReadRdt->setEnabled(true);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->closeSteps(), (std::vector<std::string>{"library closed", "libraries freed", "image buffers freed"}));
    EXPECT_EQ(form->ImageBuffersAllocated(), 0);
    EXPECT_FALSE(form->library().testLibraryLoaded());
    EXPECT_FALSE(form->FormCloseQuery()) << "a second close is refused";
    form.reset();
}

TEST_F(MainForm, AutoStartPressesStartOnceThePortsAreKnown) {
    Station& station = Station::Get();
    std::ofstream(station.tool / "Config" / "Line.ini") << "[TESTPROCEDURE]\n";
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {"/s", "Line.ini", "/noClose"});
    ASSERT_FALSE(form.EndRequested());
    EXPECT_TRUE(form.AutoStartRequested());
    EXPECT_TRUE(form.NoCloseRequested());
    platform::IniFile system(station.tool / "System.ini");
    EXPECT_EQ(system.ReadString("INITIAL", "IniName", ""), "Line");
    form.show();
    PumpUntil([&] { return runs.starts > 0; });
    EXPECT_EQ(runs.starts, 1);
    EXPECT_EQ(form.masks().selected, 0xFFFu);
    form.close();
}

TEST_F(MainForm, UnsafeConfigurationNameEndsBeforeAnyDeviceIsTouched) {
    Station& station = Station::Get();
    NoRunEngine runs;
    TMainForm form(*station.hardware, runs, {"/s", "../System.ini"});
    EXPECT_TRUE(form.EndRequested());
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Error!There is no ../System.ini file in ./Config\r\n");
    EXPECT_EQ(messages.Messages()[0].caption, "Error");
    EXPECT_EQ(form.masks().present, 0u);
    EXPECT_FALSE(form.library().testLibraryLoaded());
}

}  // namespace
}  // namespace fabtool::ui
