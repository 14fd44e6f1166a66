// The main form on the twelve simulated drives of a copy of the tool folder, offscreen.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QKeyEvent>

#include <algorithm>
#include <bit>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DeviceInfoDialogs.h"
#include "DeviceList.h"
#include "FormRunEngine.h"
#include "FormStations.h"
#include "TFM_Barcode.h"
#include "IdTablePage.h"
#include "LightSwitchEditor.h"
#include "LightSwitchPage.h"
#include "TFM_MPFinishPopChangeDevice.h"
#include "TFM_ErrorCodeDefine.h"
#include "TFM_ParameterPage.h"
#include "TFM_ReportStatus.h"
#include "TFM_ThermalThrottlingSet.h"
#include "TS_8PortRdtInfo.h"
#include "SimulatedStation.h"
#include "StationHardware.h"
#include "WorkingFolder.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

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
    bool StartRun(std::uint32_t, RunKind) override {
        ++starts;
        return false;
    }
};

// One station for the whole binary: the process has one simulation and one set of libraries.
using Station = testing::SimulatedStation;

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

void EightPortScanShowsEveryDrive(TMainForm& form) {
    form.EightPortRdtPage->BTN_8PortRdtScan->click();
    for (int port = 0; port < 8; ++port) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(form.EightPortRdtPage->PortListed(port));
        EXPECT_EQ(form.EightPortRdtPage->EDT_8PRdtPor[static_cast<std::size_t>(port)]->text().trimmed(), "Ready");
    }
}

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
    EXPECT_GE(form->Edit_InitialCardTime->contentsRect().width(),
              form->Edit_InitialCardTime->fontMetrics().horizontalAdvance("00 hrs, 00 mins, 21 secs"))
        << "the run time the finish shows fits its box";
    for (const char* name : {"ThreadMap", "ThreadLed", "ThreadFormat"})
        EXPECT_NE(std::find(form->threadMutexes().begin(), form->threadMutexes().end(), &platform::NamedMutex(name)),
                  form->threadMutexes().end())
            << name;
    EXPECT_TRUE(fs::exists(station.tool / "File For Linux Tool" / "FlashID.bin"));

    // Every page the station shows, each refreshed as it becomes active.
    EXPECT_FALSE(form->PC_Main->isTabVisible(form->PC_Main->indexOf(form->TS_LightSwitch)))
        << "the light-switch page needs UseLightSwitchPage";
    form->PC_Main->setCurrentWidget(form->TS_IDTable);
    EXPECT_EQ(form->IdTablePage->ComboBox_DiskIndex->count(), kPorts);
    EXPECT_EQ(form->IdTablePage->ComboBox_DiskIndex->itemText(11), "Port 11");
    EXPECT_TRUE(form->Button_GetMPInfo->isHidden());
    form->FormKeyDown(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form->Button_GetMPInfo->isHidden()) << "Ctrl+Shift+M shows the ID Table page's Get MPInfo";
    form->PC_Main->setCurrentWidget(form->TS_RDT);
    EXPECT_EQ(form->ComboBox_RDTDiskIndex->count(), kPorts);
    EXPECT_EQ(form->ComboBox_RDTDiskIndex->currentText(), "Port 0");
    form->PC_Main->setCurrentWidget(form->TS_8PortRdtInfo);
    EightPortScanShowsEveryDrive(*form);
    form->EightPortRdtPage->BTN_ClearSmart->click();
    EXPECT_EQ(runs.starts, 1) << "Clear Smart presses Start";
    EXPECT_EQ(form->EightPortRdtPage->MM_8PRdtPor[0]->toPlainText(), "") << "no run, nothing cleared";
    EXPECT_TRUE(form->EightPortRdtPage->BTN_ClearSmart->isEnabled());
    // The light-switch page, when the station uses it, shows the configuration's CSV locked.
    form->system().UseLightSwitchPage = 1;
    form->PC_Main->setTabVisible(form->PC_Main->indexOf(form->TS_LightSwitch), true);
    form->PC_Main->setCurrentWidget(form->TS_LightSwitch);
    EXPECT_GT(form->ListView_LightSwitch->topLevelItemCount(), 1);
    EXPECT_FALSE(form->Button_LightSwitchSave->isEnabled());
    form->PC_Main->setCurrentWidget(form->TS_Parameter);
    EXPECT_FALSE(form->ParameterPage->BTN_ConfigSave->isEnabled()) << "the page opens locked";
    EXPECT_EQ(form->CMB_ConfigList, form->ParameterPage->CMB_ConfigList) << "one configuration list for every page";
    EXPECT_EQ(form->CMB_ConfigList->currentText(), "Demo");

    // Off the Main page one port is selected at a time; back on Main all present ports.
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
    EXPECT_EQ(runs.starts, 2);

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

// A drive that stops answering while the panels are drawn: the refresh gives up after its
// limit on the platform clock, the window keeps running meanwhile, the drives read before it
// are drawn and its own panel keeps what it showed.
TEST_F(MainForm, PanelRefreshIsBoundedWhenADriveStopsAnswering) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    auto form = std::make_unique<TMainForm>(*station.hardware, runs, std::vector<std::string>{});
    form->show();
    PumpUntil([&] { return form->masks().present != 0; });
    ASSERT_EQ(form->masks().present, 0xFFFu);
    for (auto& panel : form->ports) panel.LB_Device->setText("before");

    std::mutex lock;
    std::condition_variable answer;
    bool released = false;
    std::atomic<int> held{0};
    simdrive::SimulatedDrive* drive = station.simulation->Drive(3);
    ASSERT_NE(drive, nullptr);
    drive->SetCommandObserver([&](const simdrive::NvmeCommand&, std::size_t) {
        ++held;
        std::unique_lock wait(lock);
        answer.wait(wait, [&] { return released; });
    });
    {
        platform::FakeClock clock;
        platform::ScopedClock scoped(clock);
        bool timerRan = false;
        QTimer::singleShot(0, form.get(), [&] { timerRan = true; });
        form->SetPanelReadLimit(std::chrono::milliseconds(5000));
        form->RefreshPortPanels();
        EXPECT_GE(clock.TotalSleptMs(), 5000u);
        EXPECT_LT(clock.TotalSleptMs(), 5100u) << "gave up at its limit";
        EXPECT_TRUE(timerRan) << "the window ran its events while it waited";
        EXPECT_GE(held.load(), 1);
        EXPECT_EQ(form->ports[3].LB_Device->text(), "before") << "the silent drive's panel is left as it was";
        for (int port = 0; port < 3; ++port)
            EXPECT_TRUE(form->ports[static_cast<std::size_t>(port)].LB_Device->text().startsWith("[Port")) << port;

        // While the reader still waits on that drive, a second refresh starts no second reader
        // and does not wait again.
        clock.ClearSleeps();
        form->RefreshPortPanels();
        EXPECT_EQ(clock.TotalSleptMs(), 0u);
    }
    {
        std::lock_guard release(lock);
        released = true;
    }
    answer.notify_all();
    EXPECT_EQ(form->RescanDevices(), kPorts) << "the rescan waits for the reader, then scans";
    drive->SetCommandObserver(nullptr);
    form->RefreshPortPanels();
    EXPECT_TRUE(form->ports[3].LB_Device->text().startsWith("[Port3]FW Rev:"));
    form->close();
}

// The debug window's driver buttons reach every drive: stopped drives refuse commands until
// resumed, and Get MPS shows the payload size the driver reports.
TEST_F(MainForm, DebugButtonsStopAndResumeTheDriverAndReadThePayloadSize) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    auto form = std::make_unique<TMainForm>(*station.hardware, runs, std::vector<std::string>{});
    form->show();
    PumpUntil([&] { return form->masks().present != 0; });
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto identifies = [&] {
        std::array<std::uint8_t, 4096> data{};
        int answered = 0;
        for (auto& object : NvmeDevices())
            if (object.IsAttached()) answered += object.IdentifyNvme(data, 0, true);
        return answered;
    };
    ASSERT_EQ(identifies(), kPorts);
    form->BTN_StopNvmeDrv->click();
    EXPECT_EQ(identifies(), 0) << "every driver stopped";
    form->BTN_ResumeNvmeDrv->click();
    EXPECT_EQ(identifies(), kPorts);
    EXPECT_EQ(clock.Sleeps().empty() ? 0u : clock.TotalSleptMs(), 500u) << "the resume waits 500 ms";
    form->Button_GetMPS->click();
    EXPECT_EQ(form->Label_MPS->text(), "MPS: 0x0") << "the reply's low byte: 256 is 0x100";
    form->close();
}

// A right-click on a port panel opens that port's report; on an empty place nothing opens.
TEST_F(MainForm, RightClickOnAPanelShowsThatPortsReport) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    auto form = std::make_unique<TMainForm>(*station.hardware, runs, std::vector<std::string>{});
    form->show();
    PumpUntil([&] { return form->masks().present != 0; });
    form->PortResultSummaries[4].state = 2;
    form->PortResultSummaries[4].major = 0x21;
    form->ports[4].LB_DeviceStatus->setText("Fail: 0x21");
    QString shownTitle;
    // The dialog runs modally: it is read and closed from its own event loop once it shows.
    QTimer closer;
    closer.setInterval(10);
    // It is closed again on every tick until its loop has ended. Its show pumps events, so a
    // tick can close it before its loop runs; a hidden dialog ignores the next close, so it is
    // shown again first, and the close then ends the loop.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TFM_ReportStatus& dialog = *form->FM_ReportStatus;
        if (dialog.isVisible() && shownTitle.isEmpty()) shownTitle = dialog.windowTitle();
        if (shownTitle.isEmpty()) return;
        if (!dialog.isVisible()) dialog.show();
        dialog.reject();
    });
    closer.start();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(form->ports[4].PL_Device, &press);
    closer.stop();
    EXPECT_EQ(shownTitle, "[ Port - 4 ]");
    EXPECT_EQ(form->FM_ReportStatus->Edit_Status->text(), "Fail: 0x21") << "the port's row and status label";
    EXPECT_FALSE(form->FM_ReportStatus->Memo_Information->toPlainText().isEmpty());
    form->close();
}

// Start checks the serial range the Parameter page shows before it touches a port.
TEST_F(MainForm, StartRefusesASerialRangeThatRunsBackwards) {
    Station& station = Station::Get();
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().selected != 0; });
    ASSERT_NE(form.masks().selected, 0u);
    auto* begin = form.ParameterPage->ControlAs<QLineEdit>("EDT_SNStart");
    auto* end = form.ParameterPage->ControlAs<QLineEdit>("EDT_SNEnd");
    ASSERT_TRUE(begin && end);
    const QString length(form.ParameterPage->ControlAs<QComboBox>("ComboBox_SNLength")->currentIndex() + 4, '0');
    begin->setText(QString(length).replace(0, 1, "5"));
    end->setText(QString(length).replace(0, 1, "4"));
    const std::size_t before = messages.Count();
    // As a run's finish leaves the buttons: Restart and Stop offered, Start hidden. A station's
    // Start comes this way.
    form.BTN_MultiDeviceStart2->hide();
    form.BTN_Restart->show();
    form.BTN_Stop->show();

    form.BTN_MultiDeviceStart2Click();
    ASSERT_EQ(messages.Count(), before + 1);
    EXPECT_EQ(messages.Messages().back().text, "SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!");
    EXPECT_FALSE(runs.RunActive());
    EXPECT_FALSE(form.TM_WaitInitializeCardFinish->isActive());
    // The refused Start leaves the idle buttons: Start shown and enabled, no run time counting.
    EXPECT_TRUE(form.BTN_MultiDeviceStart2->isEnabled());
    EXPECT_TRUE(form.BTN_MultiDeviceStart2->isVisibleTo(&form));
    EXPECT_FALSE(form.BTN_Restart->isVisibleTo(&form));
    EXPECT_FALSE(form.BTN_Stop->isVisibleTo(&form));
    EXPECT_FALSE(form.TM_InitialCardSpendTime->isActive());
    form.close();
}

// The change-device prompt only records its answer; a quarter of a second after it closed the
// main form's timer runs Stop (here on a station that keeps its slots powered).
TEST_F(MainForm, ChangeDevicePromptAnsweredStopRunsStopOnceThePromptHasClosed) {
    Station& station = Station::Get();
    {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "DoNotPowerOff", 1).ok());
    }
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    form.BTN_Stop->show();
    form.BTN_MultiDeviceStart2->hide();

    form.FM_MPFinishPopChangeDevice->StopClick();
    EXPECT_TRUE(form.TM_DeviceChangeDialog->isActive());
    EXPECT_TRUE(form.BTN_Stop->isVisible()) << "nothing runs while the prompt closes";
    PumpUntil([&] { return !form.TM_DeviceChangeDialog->isActive(); });
    EXPECT_FALSE(form.TM_DeviceChangeDialog->isActive());
    EXPECT_FALSE(form.BTN_Stop->isVisible());
    EXPECT_TRUE(form.BTN_MultiDeviceStart2->isVisible());
    EXPECT_FALSE(runs.RunActive());
    form.close();
}

// With AutoBarCode the barcode dialog opens at Start: left without finishing, nothing starts;
// finished, the run starts and the scanned serials are the barcode tables the run reads.
TEST_F(MainForm, StartAsksForBarcodesWhenTheOptionsSaySo) {
    Station& station = Station::Get();
    struct Option {
        fs::path tool;
        explicit Option(fs::path t) : tool(std::move(t)) { Set(1); }
        ~Option() { Set(0); }
        void Set(int on) {
            platform::IniFile system(tool / "System.ini");
            (void)system.WriteInteger("OPTION", "AutoBarCode", on);
        }
    } option(station.tool);
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().selected != 0; });
    ASSERT_NE(form.masks().selected, 0u);
    stations::TFM_Barcode& dialog = form.stations().barcodeDialog();

    QTimer::singleShot(0, &dialog, [&] { dialog.Button_CancelClick(); });
    form.BTN_MultiDeviceStart2Click();
    EXPECT_EQ(runs.starts, 0) << "cancelled: no run";
    EXPECT_FALSE(form.stations().barcodes().ready);

    std::vector<std::string> scanned;
    QTimer::singleShot(0, &dialog, [&] {
        for (int row = 0; row < dialog.ListView_Barcode->topLevelItemCount(); ++row) {
            scanned.push_back("SCAN" + std::to_string(1000 + row));
            dialog.Edit_BarcodeInput->setText(QString::fromStdString(scanned.back()));
            for (int key : {static_cast<int>(Qt::Key_A), static_cast<int>(Qt::Key_Return)}) {
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QApplication::sendEvent(dialog.Edit_BarcodeInput, &release);
            }
        }
        dialog.Button_InputFinishClick();
    });
    form.BTN_MultiDeviceStart2Click();
    EXPECT_EQ(runs.starts, 1);
    ASSERT_EQ(scanned.size(), static_cast<std::size_t>(std::popcount(form.masks().selected)));
    const stations::BarcodeTables& tables = form.stations().barcodes();
    EXPECT_TRUE(tables.ready);
    std::size_t next = 0;
    for (int port = 0; port < kPorts; ++port) {
        if ((form.masks().selected >> port & 1u) == 0) continue;
        const std::string row(tables.sn[static_cast<std::size_t>(port)].data(), stations::kBarcodeSnLength);
        EXPECT_EQ(row.substr(0, scanned[next].size()), scanned[next]) << port;
        ++next;
    }
    form.close();
}


// The LightSwitch(CID) page edits and saves the demo's CSV through the main form, and
// "LightSwitch Edit" opens the editor on the chosen flash part's family with the main form hidden.
TEST_F(MainForm, LightSwitchPageSavesAndTheEditorOpensForTheFlashFamily) {
    Station& station = Station::Get();
    const fs::path systemIni = station.tool / "System.ini";
    const fs::path csv = station.tool / "Config" / "Demo_LightSwitch.csv";
    const fs::path family = station.tool / "LightSwitch" / "SamsungV5";
    auto readText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string systemBefore = readText(systemIni);
    const std::string csvBefore = readText(csv);
    {
        platform::IniFile system(systemIni);
        ASSERT_TRUE(system.WriteInteger("OPTION", "UseLightSwitchPage", 1).ok());
        ASSERT_TRUE(system.WriteInteger("OPTION", "EditLightSwitch", 1).ok());
        // An earlier test may have left another configuration current.
        ASSERT_TRUE(system.WriteString("INITIAL", "IniName", "Demo").ok());
    }
    // The demo's own light-switch folder, put back at the end for the tests after this one.
    const fs::path lightSwitchBefore = station.root / "LightSwitch_before";
    fs::remove_all(lightSwitchBefore);
    fs::copy(station.tool / "LightSwitch", lightSwitchBefore, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(family / "Demo_LightSwitch.csv")) << "the demo carries its family's document";

    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    EXPECT_TRUE(form.PC_Main->isTabVisible(form.PC_Main->indexOf(form.TS_LightSwitch)));
    EXPECT_FALSE(form.BTN_LsEditor->isHidden());
    EXPECT_FALSE(form.BTN_LsEditor->isEnabled()) << "locked with the Parameter page";

    form.PC_Main->setCurrentWidget(form.TS_LightSwitch);
    QTreeWidget* list = form.ListView_LightSwitch;
    ASSERT_EQ(list->topLevelItemCount(), 7);
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Maximum Link Speed");
    EXPECT_EQ(list->topLevelItem(2)->text(2), "Gen3") << "shown from the configuration's PCIeSpeedIndex";
    form.LightSwitchPageView->runDialog = [&](QDialog&) {
        form.LightSwitchPageView->FM_LightSwitchComboboxOption->ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(3);
        form.LightSwitchPageView->FM_LightSwitchComboboxOption->Button_LightSwitchComboBoxTemplateSave->click();
    };
    list->setCurrentItem(list->topLevelItem(2));
    form.LightSwitchPageView->EditLightSwitchPageItem();
    EXPECT_EQ(list->topLevelItem(2)->text(2), "Gen4");
    form.Button_LightSwitchSaveClick();
    EXPECT_NE(readText(csv).find("1,Maximum Link Speed,4,dec,014h,"), std::string::npos) << readText(csv);
    EXPECT_EQ(form.procedure().PCIeSpeedIndex, 3) << "the settings take the saved choice";
    EXPECT_FALSE(form.Button_LightSwitchSave->isEnabled());

    // The editor opens the family's CSV while the main form is hidden; Create installs it.
    bool mainHidden = false;
    int listed = 0;
    QTimer::singleShot(0, &form, [&] {
        mainHidden = form.isHidden();
        listed = form.FM_LightSwitchEditor->LV_LightSwitchEditor->topLevelItemCount();
        form.FM_LightSwitchEditor->BTN_CreateCSV->click();
    });
    form.BTN_LsEditorClick();
    EXPECT_TRUE(mainHidden);
    EXPECT_EQ(listed, 7);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.FM_LightSwitchEditor->EDT_CsvFileName->text().toStdString(),
              (family / "Demo_LightSwitch.csv").string());
    EXPECT_TRUE(fs::exists(station.tool / "LightSwitch" / "LightSwitch4810.bin"));
    form.close();

    std::ofstream(systemIni, std::ios::binary) << systemBefore;
    std::ofstream(csv, std::ios::binary) << csvBefore;
    fs::remove_all(station.tool / "LightSwitch");
    fs::copy(lightSwitchBefore, station.tool / "LightSwitch", fs::copy_options::recursive);
    fs::remove_all(lightSwitchBefore);
}

// Counts the modal windows that open while work() runs, closing each one.
int ModalWindowsDuring(const std::function<void()>& work) {
    int opened = 0;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    closer.start();
    work();
    QApplication::processEvents();
    return opened;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The port panel's information button starts the companion program in its own folder with the
// argument 0 "lumascope.exe" and two empty ones, after writing its settings for the port's
// drive; a station without the program gets nothing (no other path, no other window). The ID
// Table page reads no port while a run holds the form.
TEST_F(MainForm, InformationButtonStartsTheCompanionProgramAndTheIdTablePageWaitsForTheRun) {
    Station& station = Station::Get();
    const fs::path folder = station.tool / "LmScope";
    ASSERT_FALSE(fs::exists(folder / "Lumascopes_4810.exe"));
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    ASSERT_EQ(form.masks().present, 0xFFFu);

    constexpr int kPort = 2;
    EXPECT_EQ(ModalWindowsDuring([&] { form.ports[kPort].TSB_DeviceInformation->click(); }), 0);
    EXPECT_FALSE(fs::exists(folder / "arguments.txt"));

    fs::create_directories(folder);
    fs::copy_file(fabtest::BuildFile(ARGUMENT_RECORDER), folder / "Lumascopes_4810.exe");
    EXPECT_EQ(ModalWindowsDuring([&] { form.ports[kPort].TSB_DeviceInformation->click(); }), 0);
    EXPECT_EQ(ReadText(folder / "arguments.txt"), "[lumascope.exe]\n[]\n[]\n");
    platform::IniFile settings(folder / "AP_Setting.cfg");
    EXPECT_EQ(settings.ReadString("Setting", "Device", ""),
              NvmeDevices()[static_cast<std::size_t>(form.portTable()[kPort].device)].GetShortName());
    EXPECT_EQ(settings.ReadString("Setting", "ActiveSheet", ""), "SSD Info");
    fs::remove_all(folder);

    form.PC_Main->setCurrentWidget(form.TS_IDTable);
    EXPECT_TRUE(form.IdTablePage->SpeedButton_IdentifyController->isEnabled());
    runs.active = true;
    form.ShowIDTableInit();
    EXPECT_EQ(form.IdTablePage->ComboBox_DiskIndex->count(), kPorts);
    EXPECT_FALSE(form.IdTablePage->SpeedButton_IdentifyController->isEnabled());
    EXPECT_FALSE(form.IdTablePage->Button_SaveFile->isEnabled());
    runs.active = false;
    form.ShowIDTableInit();
    EXPECT_TRUE(form.IdTablePage->SpeedButton_IdentifyController->isEnabled());
    form.close();
}

// The Flash Map panel opens on the main form at 216, 230, above the disabled page control, with
// its title, close button, four memos and Save inside the window; closing it gives the form back.
TEST_F(MainForm, FlashMapPanelOpensOnTheFormAndCanBeClosed) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    form.PC_Main->setCurrentWidget(form.TS_IDTable);
    idtable::IdTablePage& page = *form.IdTablePage;
    ASSERT_EQ(page.PL_FlashMap->parentWidget(), &form);
    page.SpeedButton_FlashMap->click();
    ASSERT_TRUE(page.PL_FlashMap->isVisible());
    EXPECT_EQ(page.PL_FlashMap->pos(), QPoint(216, 230));
    EXPECT_FALSE(form.PC_Main->isEnabled());
    EXPECT_TRUE(page.PL_FlashMap->isEnabled());
    const QRect window = form.rect();
    for (QWidget* part : std::initializer_list<QWidget*>{page.LB_FlashMapTitle, page.BTN_FlashMapClose,
                                                         page.BTN_FlashMapSave, page.MO_FlashMapCH[0],
                                                         page.MO_FlashMapCH[3]}) {
        SCOPED_TRACE(part->objectName().toStdString());
        EXPECT_TRUE(part->isVisible());
        const QRect shown(part->mapTo(&form, QPoint(0, 0)), part->size());
        EXPECT_TRUE(window.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        EXPECT_GT(shown.width(), 10);
    }
    EXPECT_FALSE(page.MO_FlashMapCH[0]->toPlainText().isEmpty()) << "channel 0 of the drive's map";
    page.BTN_FlashMapClose->click();
    EXPECT_FALSE(page.PL_FlashMap->isVisible());
    EXPECT_TRUE(form.PC_Main->isEnabled());
    form.close();
}

// The menu item opens the error-code form with its example picture drawn; the lists fill on
// their buttons.
TEST_F(MainForm, ErrorCodeFormOpensFromItsMenuItemWithTheExamplePicture) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    QString caption;
    int rows = 0;
    QImage picture;
    QTimer reader;
    reader.setInterval(5);
    // Read once it shows, then closed on every tick until its loop has ended (a close while it
    // is still being shown would leave the loop waiting).
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (caption.isEmpty() && form.FM_ErrorCodeDefine->isVisible()) {
            caption = form.FM_ErrorCodeDefine->windowTitle();
            picture = form.FM_ErrorCodeDefine->Image_ErrorCodeDefine->pixmap().toImage();
            form.FM_ErrorCodeDefine->Button_ShowMajorErrorCode->click();
            rows = form.FM_ErrorCodeDefine->ListView_ErrorCodeDefine->topLevelItemCount();
        }
        if (!caption.isEmpty()) form.FM_ErrorCodeDefine->reject();
    });
    reader.start();
    form.MI_ErrorCodeDefine->trigger();
    reader.stop();
    EXPECT_EQ(caption, "Error Code Define");
    EXPECT_EQ(rows, 256);
    ASSERT_EQ(picture.size(), QSize(481, 201));
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) inked += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(inked, 1000) << "the example is drawn, not a blank";
    form.close();
}

// With the line server's group shown the window keeps the client size its constructor gives it,
// the group and the status bar inside it.
TEST_F(MainForm, WindowKeepsItsClientSizeWithTheTcpIpGroup) {
    Station& station = Station::Get();
    platform::IniFile system(station.tool / "System.ini");
    ASSERT_TRUE(system.WriteInteger("FUNCTION", "ENABLENETCONNECT", 1).ok());
    SwitchableRuns runs;
    auto form = std::make_unique<TMainForm>(*station.hardware, runs, std::vector<std::string>{});
    form->show();
    PumpUntil([&] { return form->masks().present != 0; });
    ASSERT_TRUE(system.WriteInteger("FUNCTION", "ENABLENETCONNECT", 0).ok());
    EXPECT_TRUE(form->GroupBox_TCPIP->isVisible());
    EXPECT_EQ(form->size(), QSize(1192, 756));
    for (QWidget* part : std::initializer_list<QWidget*>{form->GroupBox_TCPIP, form->SB_Status}) {
        SCOPED_TRACE(part->objectName().toStdString());
        const QRect shown(part->mapTo(form.get(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(form->rect().contains(shown)) << shown.y() << "+" << shown.height();
    }
    form->close();
}

// Without the ISP image the bad-block window cannot read anything: the port's label keeps its
// text and no window opens.
TEST_F(MainForm, BadBlockWindowWithoutTheIspImageOpensNothing) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    const fs::path image = station.tool / "Firmware" / "MPISP4810.bin";
    const fs::path kept = station.tool / "Firmware" / "MPISP4810.kept";
    ASSERT_TRUE(fs::exists(image));
    fs::rename(image, kept);
    const QString before = form.ports[1].LB_Device->text();
    const int opened = ModalWindowsDuring([&] { form.LB_Device1MouseDown(1, form.ports[1].LB_Device); });
    fs::rename(kept, image);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(form.ports[1].LB_Device->text(), before);
    form.close();
}

// A run on one port through the run engine: from Start on the ID Table page reads nothing; when
// the run has ended the page is refreshed and reads again.
TEST_F(MainForm, IdTablePageIsHeldForTheRunAndRefreshedAtItsEnd) {
    Station& station = Station::Get();
    {
        // The demo product, whatever another test of this binary chose before.
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteString("INITIAL", "IniName", "Demo").ok());
    }
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().selected != 0; });
    ASSERT_EQ(form.masks().present, 0xFFFu);
    for (int port = 1; port < kPorts; ++port) {
        form.ports[static_cast<std::size_t>(port)].CB_Device->setChecked(false);
        form.CB_Device1MouseUp(port);
    }
    ASSERT_EQ(form.masks().selected, 0x1u);
    form.PC_Main->setCurrentWidget(form.TS_IDTable);
    ASSERT_TRUE(form.IdTablePage->SpeedButton_GetSmart->isEnabled());

    form.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(form.TM_WaitInitializeCardFinish->isActive())
        << (messages.Count() ? messages.Messages().back().text : "no run started");
    EXPECT_FALSE(form.IdTablePage->SpeedButton_GetSmart->isEnabled());
    EXPECT_FALSE(form.IdTablePage->Button_SaveFile->isEnabled());
    for (int i = 0; i < 60000 && (form.TM_WaitInitializeCardFinish->isActive() || runs.RunActive()); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_FALSE(form.TM_WaitInitializeCardFinish->isActive());
    ASSERT_FALSE(runs.RunActive());
    QApplication::processEvents();
    EXPECT_EQ(form.IdTablePage->ComboBox_DiskIndex->count(), kPorts);
    EXPECT_TRUE(form.IdTablePage->SpeedButton_GetSmart->isEnabled());
    form.close();
}

// "Enable Log" and "Don't Power Off" show what System.ini holds, and a click writes it back.
TEST_F(MainForm, LogAndPowerOffBoxesFollowSystemIniAndWriteItBack) {
    Station& station = Station::Get();
    const fs::path file = station.tool / "System.ini";
    {
        platform::IniFile system(file);
        ASSERT_TRUE(system.WriteInteger("OPTION", "SaveLogFile", 1).ok());
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "DoNotPowerOff", 1).ok());
    }
    NoRunEngine runs;
    {
        TMainForm form(*station.hardware, runs, {});
        EXPECT_TRUE(form.CB_EnableLog->isChecked());
        EXPECT_TRUE(form.CB_DoNotPowerOff->isChecked());
        form.CB_EnableLog->click();
        form.CB_DoNotPowerOff->click();
        EXPECT_EQ(form.system().SaveLogFile, 0);
        platform::IniFile system(file);
        EXPECT_EQ(system.ReadString("OPTION", "SaveLogFile", ""), "0");
        EXPECT_EQ(system.ReadString("FUNCTION", "DoNotPowerOff", ""), "0");
        form.close();
    }
    TMainForm again(*station.hardware, runs, {});
    EXPECT_FALSE(again.CB_EnableLog->isChecked());
    EXPECT_FALSE(again.CB_DoNotPowerOff->isChecked());
    again.CB_EnableLog->click();
    EXPECT_EQ(platform::IniFile(file).ReadString("OPTION", "SaveLogFile", ""), "1");
    again.close();
}

// The special-run boxes write System.ini at each click and exclude each other; the key-program
// warning and its timer live beside them.
TEST_F(MainForm, SpecialRunBoxesExcludeEachOtherAndWriteSystemIni) {
    Station& station = Station::Get();
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    auto stored = [&](const char* section, const char* key) {
        return platform::IniFile(station.tool / "System.ini").ReadString(section, key, "-");
    };
    form.CheckBox_ClearSmart->click();
    form.CB_DumpSystemBlock->click();
    EXPECT_FALSE(form.CheckBox_ClearSmart->isChecked());
    EXPECT_EQ(stored("OPTION", "DoClearSmart"), "0");
    EXPECT_EQ(stored("FUNCTION", "DoDumpSysBlock"), "1");
    form.CheckBox_ClearSmart->click();
    EXPECT_TRUE(form.CB_DumpSystemBlock->isChecked()) << "Clear Smart leaves Dump System Block";
    form.CheckBox_EraseSysBlock->click();
    EXPECT_FALSE(form.CheckBox_ClearSmart->isChecked());
    EXPECT_FALSE(form.CB_DumpSystemBlock->isChecked());
    EXPECT_EQ(stored("FUNCTION", "DoEraseSysBlock"), "1");
    EXPECT_EQ(stored("FUNCTION", "DoDumpSysBlock"), "0");
    form.CheckBox_EraseSysBlock->click();
    EXPECT_EQ(stored("FUNCTION", "DoEraseSysBlock"), "0");

    EXPECT_TRUE(form.TM_WarningTimer->isActive());
    EXPECT_TRUE(form.LB_WarningSecurityKeyProgram->isHidden());
    // The dialogs that keep state between showings exist from the start.
    EXPECT_NE(qobject_cast<dialogs::TFM_ThermalThrottlingSet*>(form.FM_ThermalThrottlingSet), nullptr);
    EXPECT_NE(form.ParameterPage->FM_CeChFailCntTh, nullptr);
    EXPECT_NE(form.ParameterPage->FM_ManualDriving, nullptr);
    form.close();
}

// The hidden namespace re-creation wipes drives: refused during a run and while the page is
// locked, and asks first.
TEST_F(MainForm, NamespaceRecreationNeedsTheLockOpenNoRunAndAYes) {
    Station& station = Station::Get();
    SwitchableRuns runs;
    TMainForm form(*station.hardware, runs, {});
    form.show();
    messages.Clear();
    form.Label3DblClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Open the configuration with Edit Config before re-creating the namespaces");

    form.ParameterPage->ParameterItemEnableOrNot(true);  // as after an accepted password
    runs.active = true;
    messages.Clear();
    form.Label3DblClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "A run is active; the namespaces cannot be re-created now");

    runs.active = false;
    messages.Clear();
    messages.PlanAnswer(platform::MessageAnswer::No);
    form.Label3DblClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].buttons, platform::MessageButtons::YesNo);
    form.close();
}

// The station's options decide which boxes are offered; a run option whose box is hidden is
// cleared, so no hidden box can switch a run mode on.
TEST_F(MainForm, OptionsOfferTheirBoxesAndClearHiddenRunModes) {
    Station& station = Station::Get();
    {
        platform::IniFile system(station.tool / "System.ini");
        system.BeginUpdate();
        (void)system.WriteBool("OPTION", "ShowDumpSysBlock", true);
        (void)system.WriteBool("FUNCTION", "DoDumpSysBlock", true);
        (void)system.WriteBool("OPTION", "ShowEraseSystemBlock", false);
        (void)system.WriteBool("FUNCTION", "DoEraseSysBlock", true);
        ASSERT_TRUE(system.EndUpdate().ok());
    }
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, {});
    EXPECT_TRUE(form.CB_DumpSystemBlock->isChecked());
    EXPECT_FALSE(form.CheckBox_EraseSysBlock->isChecked());
    EXPECT_TRUE(form.ParameterPage->ControlAs<QWidget>("CheckBox_WatchDog")->isHidden()) << "not a Vornick station";
    // A later click writes the cleared flag's box as the operator sees it.
    form.CB_DumpSystemBlock->click();
    EXPECT_EQ(platform::IniFile(station.tool / "System.ini").ReadString("FUNCTION", "DoDumpSysBlock", "-"), "0");
    form.close();
    platform::IniFile system(station.tool / "System.ini");
    (void)system.WriteBool("FUNCTION", "DoEraseSysBlock", false);
    (void)system.WriteBool("OPTION", "ShowDumpSysBlock", false);
}

}  // namespace
}  // namespace fabtool::ui
