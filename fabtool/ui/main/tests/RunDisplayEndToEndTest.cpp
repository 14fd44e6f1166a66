// What the main form shows after a run on the twelve simulated drives of a copy of the tool
// folder, offscreen, with the real run engine and libraries: after a pass each port panel names
// the drive as it now answers (its new serial, final firmware revision and mode), the FFU
// button's run updates the firmware of every port whatever special runs are ticked, and in the
// Zov MP mode the Zov page shows the results of ports 0..7.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "FormRunEngine.h"
#include "FormStations.h"
#include "SimulatedStation.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

using Station = testing::SimulatedStation;

using testing::PumpFor;

using testing::ReadAll;

// The station's System.ini as the test found it, put back when the test ends.
struct SystemIniBack {
    fs::path file;
    std::string text = ReadAll(file);
    ~SystemIniBack() { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
};

class RunDisplayOnDrives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_run_display_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override { station_ = &Station::Get(); }
    void TearDown() override {
        if (form_) form_->close();
        form_.reset();
    }

    // A form on the station's System.ini as the test left it.
    void OpenForm() {
        form_ = std::make_unique<TMainForm>(*station_->hardware, runs_, std::vector<std::string>{});
        ASSERT_FALSE(form_->LibraryLoadFailed()) << (messages_.Count() ? messages_.Messages()[0].text : "");
        form_->show();
        ASSERT_TRUE(PumpFor([&] { return form_->masks().present == 0xFFFu; }, std::chrono::seconds(20)));
    }
    void WriteSystemIni(const char* section, const char* key, int value) {
        platform::IniFile ini(station_->tool / "System.ini");
        ASSERT_TRUE(ini.WriteInteger(section, key, value).ok());
    }
    bool RunEnded() { return !runs_.RunActive() && !form_->TM_WaitInitializeCardFinish->isActive(); }
    void RunToEnd(const std::function<void()>& start) {
        start();
        ASSERT_TRUE(PumpFor([&] { return RunEnded(); }, std::chrono::seconds(300))) << "the run did not end";
    }
    std::string Text(const QLabel* label) const { return label->text().toStdString(); }

    Station* station_ = nullptr;
    platform::RecordingMessageSink messages_;
    FormRunEngine runs_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(RunDisplayOnDrives, APassShowsTheDrivesNewIdentityAndTheFfuButtonUpdatesEveryPort) {
    SystemIniBack back{station_->tool / "System.ini"};
    // The slots stay powered after the run, so the panels keep what the run drew.
    WriteSystemIni("FUNCTION", "DoNotPowerOff", 1);
    WriteSystemIni("OPTION", "ShowFFU", 1);
    WriteSystemIni("FUNCTION", "ENABLECLEARSMARTFEATURE", 1);
    WriteSystemIni("OPTION", "ShowEraseSystemBlock", 1);
    OpenForm();
    TMainForm& f = *form_;
    f.PC_Main->setCurrentWidget(f.TS_MultiDevice);

    RunToEnd([&] { f.BTN_MultiDeviceStart2Click(); });
    std::array<std::string, kPorts> identity, caption, mode;
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const PortPanel& panel = f.ports[static_cast<std::size_t>(port)];
        ASSERT_EQ(f.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed)
            << Text(panel.LB_DeviceStatus);
        identity[static_cast<std::size_t>(port)] = Text(panel.LB_Device);
        caption[static_cast<std::size_t>(port)] = panel.SBT_Device->text().toStdString();
        mode[static_cast<std::size_t>(port)] = Text(panel.LB_DeviceMode);
        EXPECT_NE(identity[static_cast<std::size_t>(port)].find("\nSN:DM"), std::string::npos)
            << "the serial the run gave the drive: " << identity[static_cast<std::size_t>(port)];
        EXPECT_EQ(identity[static_cast<std::size_t>(port)].find("FW Rev:RDT"), std::string::npos);
        EXPECT_EQ(mode[static_cast<std::size_t>(port)], "ISP") << "the drive runs its final firmware";
        EXPECT_NE(caption[static_cast<std::size_t>(port)].find("GB"), std::string::npos) << caption[static_cast<std::size_t>(port)];
        // The model the run gave the drive, whole.
        EXPECT_EQ(caption[static_cast<std::size_t>(port)].rfind("VX4810QT Demo SSD\n", 0), 0u) << caption[static_cast<std::size_t>(port)];
    }
    // The panels as a fresh scan draws them from the drives: the run showed what they answer now.
    f.BTN_InitSystemHddClick();
    ASSERT_EQ(f.masks().present, 0xFFFu);
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const PortPanel& panel = f.ports[static_cast<std::size_t>(port)];
        EXPECT_EQ(Text(panel.LB_Device), identity[static_cast<std::size_t>(port)]);
        EXPECT_EQ(Text(panel.LB_DeviceMode), mode[static_cast<std::size_t>(port)]);
        EXPECT_TRUE(panel.SBT_Device->text().startsWith("VX4810QT Demo SSD\n")) << panel.SBT_Device->text().toStdString();
    }

    // Drives on their final firmware, the micro-code in place, and two special runs ticked: the
    // FFU button runs the firmware update on every port, not Clear SMART or the erase.
    const fs::path exported = station_->tool / "File For Linux Tool";
    fs::copy_file(exported / "MicroCode.bin", exported / "MicroCodePatch.bin", fs::copy_options::overwrite_existing);
    f.system().DoClearSmart = 1;
    f.system().DoEraseSysBlock = 1;
    f.CheckBox_ClearSmart->setChecked(true);
    f.CheckBox_EraseSysBlock->setChecked(true);
    // Stop ends the run's finish state (the slots stayed powered): the idle buttons, FFU among them.
    f.BTN_Stop->click();
    ASSERT_TRUE(f.Button_FFU->isVisible());
    RunToEnd([&] { f.Button_FFU->click(); });
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const PortPanel& panel = f.ports[static_cast<std::size_t>(port)];
        EXPECT_EQ(f.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed);
        EXPECT_NE(Text(panel.LB_DeviceStatus).find("FFU Pass"), std::string::npos) << Text(panel.LB_DeviceStatus);
    }
    EXPECT_FALSE(f.FfuRunRequested);
    EXPECT_EQ(f.system().DoClearSmart, 1) << "the FFU run's request cleared the flags, not the form";
    EXPECT_EQ(f.system().DoEraseSysBlock, 1);
    f.system().DoClearSmart = 0;
    f.system().DoEraseSysBlock = 0;
    fs::remove(exported / "MicroCodePatch.bin");
}

TEST_F(RunDisplayOnDrives, ZovPageShowsTheResultsOfPortsZeroToSeven) {
    SystemIniBack back{station_->tool / "System.ini"};
    WriteSystemIni("OPTION", "ZovMPMode", 1);
    WriteSystemIni("FUNCTION", "DoNotPowerOff", 1);
    OpenForm();
    TMainForm& f = *form_;
    ASSERT_EQ(f.PC_Main->currentWidget(), f.TS_FenwaZov);
    for (int port = 0; port < 8; ++port)
        ASSERT_EQ(Text(f.zovPorts[static_cast<std::size_t>(port)].Label_PanelDeviceStatus), "Connected");

    RunToEnd([&] { f.stations().Button_ZovStart->click(); });
    for (int port = 0; port < kPorts; ++port)
        EXPECT_EQ(f.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed) << port;
    for (int port = 0; port < 8; ++port) {
        SCOPED_TRACE(port);
        const ZovPanel& zov = f.zovPorts[static_cast<std::size_t>(port)];
        EXPECT_EQ(Text(zov.Label_PanelDeviceStatus), "Pass");
        EXPECT_NE(zov.Label_PanelDeviceStatus->styleSheet().toStdString().find("#008000"), std::string::npos)
            << zov.Label_PanelDeviceStatus->styleSheet().toStdString();
        EXPECT_NE(zov.Panel_Port->styleSheet().toStdString().find("#00ff00"), std::string::npos)
            << zov.Panel_Port->styleSheet().toStdString();
    }
    // A reset returns the Zov panels to their idle look.
    f.ResetPortPanels();
    for (int port = 0; port < 8; ++port) {
        const ZovPanel& zov = f.zovPorts[static_cast<std::size_t>(port)];
        EXPECT_EQ(Text(zov.Label_PanelDeviceStatus), "Status");
        EXPECT_TRUE(zov.Panel_Port->styleSheet().isEmpty());
    }
}

}  // namespace
}  // namespace fabtool::ui
