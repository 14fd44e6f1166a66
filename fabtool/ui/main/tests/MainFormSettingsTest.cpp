// The main form's settings wiring on the twelve simulated drives of a copy of the tool folder,
// offscreen: "Load Config From" at start, Save Config As of the light-switch page, the barcode
// columns after a change of the security option, the LightSwitch Edit button under Do RDT and
// the Parameter page's panels reaching the run (a one-port run reads back the drive's MP information).
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ApplyOptionsToMpInfo.h"
#include "DeviceList.h"
#include "FormRunEngine.h"
#include "IdTableReads.h"
#include "FormStations.h"
#include "LightSwitchPage.h"
#include "StationHardware.h"
#include "TFM_Barcode.h"
#include "SimulatedStation.h"
#include "TFM_BarcodeQiv.h"
#include "TFM_ParameterPage.h"
#include "WorkingFolder.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

class NoRuns final : public RunController {
public:
    bool RunActive() const override { return false; }
    bool StartRun(std::uint32_t, RunKind) override { return false; }
};

using Station = testing::SimulatedStation;

void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

// Starts a run on the form's first port and pumps until it has ended and its finish is over.
void RunFirstPort(TMainForm& form, FormRunEngine& runEngine) {
    const std::uint32_t port = 1u << 0;
    ASSERT_NE(form.masks().selected & port, 0u);
    form.stations().SelectPorts(port);
    form.StartPorts(port);
    PumpUntil([&] { return runEngine.RunActive(); });
    for (int i = 0; i < 60 && (runEngine.RunActive() || form.TM_WaitInitializeCardFinish->isActive()); ++i)
        PumpUntil([&] { return !runEngine.RunActive() && !form.TM_WaitInitializeCardFinish->isActive(); });
    ASSERT_FALSE(runEngine.RunActive()) << "the run did not end";
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MainFormSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_main_settings_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        systemBefore = ReadText(station.tool / "System.ini");
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteString("INITIAL", "IniName", "Demo").ok());
    }
    void TearDown() override { std::ofstream(station.tool / "System.ini", std::ios::binary) << systemBefore; }
    void Option(const char* section, const char* key, const std::string& value) {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteString(section, key, value).ok());
    }
    void Start(TMainForm& form) {
        form.show();
        PumpUntil([&] { return form.masks().present != 0; });
    }

    Station& station = Station::Get();
    std::string systemBefore;
    NoRuns runs;
    platform::RecordingMessageSink messages;
};

TEST_F(MainFormSettings, LoadConfigFromCopiesTheOutsideFileInAtEveryStart) {
    const fs::path outside = station.root / "outside";
    fs::create_directories(outside);
    fs::copy_file(station.tool / "Config/Demo.ini", outside / "Line7.ini", fs::copy_options::overwrite_existing);
    Option("INITIAL", "IsLoadConfigFrom", "1");
    Option("INITIAL", "LoadConfigName", "Line7");
    Option("INITIAL", "ConfigFromPath", (outside / "Line7.ini").string());
    {
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        EXPECT_TRUE(fs::exists(station.tool / "Config/Line7.ini"));
        EXPECT_EQ(form.CMB_ConfigList->currentText(), "Line7") << "the copied configuration is the current one";
        EXPECT_EQ(messages.Count(), 0u);
        form.close();
    }
    // A file that is gone: said twice, and the station starts on the configuration it had.
    fs::remove(station.tool / "Config/Line7.ini");
    Option("INITIAL", "IniName", "Demo");
    Option("INITIAL", "ConfigFromPath", (outside / "Gone.ini").string());
    {
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        ASSERT_GE(messages.Count(), 2u);
        EXPECT_EQ(messages.Messages()[0].text, "Load Config From Fail");
        EXPECT_NE(messages.Messages()[1].text.find("Gone.ini"), std::string::npos) << messages.Messages()[1].text;
        EXPECT_EQ(form.CMB_ConfigList->currentText(), "Demo");
        EXPECT_FALSE(fs::exists(station.tool / "Config/Line7.ini"));
        form.close();
    }
}

TEST_F(MainFormSettings, LightSwitchSaveConfigAsWritesBothUnderTheNewNameOnly) {
    Option("OPTION", "UseLightSwitchPage", "1");
    const fs::path demoCsv = station.tool / "Config/Demo_LightSwitch.csv";
    const std::string demoCsvBefore = ReadText(demoCsv);
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    form.PC_Main->setCurrentWidget(form.TS_LightSwitch);
    ASSERT_GT(form.ListView_LightSwitch->topLevelItemCount(), 0);

    // Cancelled: nothing is written, not even the current configuration's CSV.
    form.ParameterPage->SetAskSaveName([] { return std::optional<std::string>(); });
    form.Button_LightSwitchSaveConfigAsClick();
    EXPECT_EQ(ReadText(demoCsv), demoCsvBefore);
    EXPECT_EQ(form.CMB_ConfigList->currentText(), "Demo");

    form.ParameterPage->SetAskSaveName([] { return std::optional<std::string>("/elsewhere/Line9.ini"); });
    form.Button_LightSwitchSaveConfigAsClick();
    EXPECT_EQ(form.CMB_ConfigList->currentText(), "Line9");
    EXPECT_TRUE(fs::exists(station.tool / "Config/Line9.ini"));
    EXPECT_TRUE(fs::exists(station.tool / "Config/Line9_LightSwitch.csv"));
    EXPECT_EQ(ReadText(demoCsv), demoCsvBefore);
    EXPECT_FALSE(form.Button_LightSwitchSave->isEnabled()) << "locked again";

    // The Parameter page's Save As takes the CSV along too.
    form.ParameterPage->SetAskSaveName([] { return std::optional<std::string>("Line10.ini"); });
    form.ParameterPage->BTN_ConfigSaveAs->setEnabled(true);
    form.ParameterPage->BTN_ConfigSaveAs->click();
    EXPECT_EQ(form.CMB_ConfigList->currentText(), "Line10");
    EXPECT_TRUE(fs::exists(station.tool / "Config/Line10_LightSwitch.csv"));
    form.close();
    for (const char* name : {"Line9.ini", "Line9_LightSwitch.csv", "Line10.ini", "Line10_LightSwitch.csv"})
        fs::remove(station.tool / "Config" / name);
}

TEST_F(MainFormSettings, BarcodeColumnsFollowTheSecurityChoiceBothWays) {
    Option("OPTION", "ShowSupportPSID", "1");
    Option("OPTION", "ShowSecurity", "1");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    stations::TFM_Barcode& dialog = form.stations().barcodeDialog();
    auto columnsShown = [&] {
        int columns = -1;
        QTimer::singleShot(0, &dialog, [&] {
            columns = dialog.ListView_Barcode->columnCount();
            dialog.Button_CancelClick();
        });
        form.stations().Button_ShowBarcodeInputClick();
        return columns;
    };
    QComboBox* security = form.ParameterPage->ControlAs<QComboBox>("ComboBox_OEMSecurity");
    auto choose = [&](int item) {
        security->setCurrentIndex(item);
        emit security->activated(item);
    };
    choose(0);
    EXPECT_EQ(columnsShown(), 2);
    choose(1);  // "Opal", not saved: the page's choice counts
    EXPECT_EQ(columnsShown(), 3);
    choose(0);
    EXPECT_EQ(columnsShown(), 2) << "the PSID column goes with the security option";
    // The customer variant's form is made at start with the same options, and nothing shows it.
    ASSERT_NE(form.FM_BarcodeQiv, nullptr);
    EXPECT_EQ(form.FM_BarcodeQiv->windowTitle(), "Barcode Qiv");
    EXPECT_TRUE(form.FM_BarcodeQiv->isHidden());
    EXPECT_FALSE(form.FM_BarcodeQiv->isSnReady());
    form.close();
}

TEST_F(MainFormSettings, DoRdtHidesTheLightSwitchEditorWhereTheCidGroupApplies) {
    Option("OPTION", "EditLightSwitch", "1");
    Option("OPTION", "RDTUseISPLightSwitch", "0");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    form.PC_Main->setCurrentWidget(form.TS_Parameter);
    form.ParameterPage->ParameterItemEnableOrNot(true);
    auto* rdt = form.ParameterPage->ControlAs<QCheckBox>("CB_RDT");
    rdt->setChecked(false);
    EXPECT_FALSE(form.BTN_LsEditor->isHidden());
    rdt->setChecked(true);
    EXPECT_TRUE(form.BTN_LsEditor->isHidden());
    rdt->setChecked(false);
    EXPECT_FALSE(form.BTN_LsEditor->isHidden());
    form.close();
}

TEST_F(MainFormSettings, VendorWwnOptionShowsItsGroupWithTheIdentifierEditsClosed) {
    Option("OPTION", "VendorID", "morvek");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    EXPECT_FALSE(page.GB_VendorID->isHidden());
    EXPECT_TRUE(page.RB_Morvek->isChecked());
    page.ParameterItemEnableOrNot(true);
    for (QWidget* w : {static_cast<QWidget*>(page.Edit_IEEE), static_cast<QWidget*>(page.Edit_EUI64),
                       static_cast<QWidget*>(page.EDT_Oui), static_cast<QWidget*>(page.EDT_ExtId),
                       static_cast<QWidget*>(page.EDT_VsExtId)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    form.close();
}

// What the operator sees on the power/clock, thermal-throttle and SMART temperature panels is
// what the run's MP-information and drive-setting builders get at Start: the station's options
// show the panels on the page, and their states reach the builders and the record they build.
TEST_F(MainFormSettings, ParameterPanelsReachTheRunsBuilders) {
    struct Case {
        bool optionsOn, throttleChecked;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.optionsOn << c.throttleChecked);
        for (const char* key : {"ShowPowerClock", "ShowThermalThrottle", "ShowSmartTemperature"})
            Option("OPTION", key, c.optionsOn ? "1" : "0");
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        // The Parameter page need not be in front: the panels count by their own state.
        form.PC_Main->setCurrentWidget(form.TS_MultiDevice);
        EXPECT_EQ(!page.PL_PowerClock->isHidden(), c.optionsOn);
        EXPECT_EQ(!page.PL_ThermalThrottle->isHidden(), c.optionsOn);
        EXPECT_EQ(!page.PL_SmartTemperatureOffset->isHidden(), c.optionsOn);
        page.ControlAs<QCheckBox>("CB_EnThermalThrottle")->setChecked(c.throttleChecked);
        page.ControlAs<QComboBox>("ComboBox_PS0FlashClock")->setCurrentIndex(2);
        page.ControlAs<QLineEdit>("EDT_MT1")->setText("77");
        page.ControlAs<QComboBox>("ComboBox_SmartTemperature")->setCurrentIndex(1);
        page.ControlAs<QLineEdit>("Edit_SmartTemperatureValue")->setText("45");
        page.CollectParameterPage();

        engine::images::MpInfoControls mpInfo;
        engine::images::DriveSettingControls driveSetting;
        TakeParameterPanels(page, mpInfo, driveSetting);
        EXPECT_EQ(mpInfo.powerClockVisible, c.optionsOn);
        EXPECT_EQ(driveSetting.powerClockVisible, c.optionsOn);
        EXPECT_EQ(driveSetting.ps0FlashClockText, "266 Mhz");
        EXPECT_EQ(mpInfo.thermalThrottleVisible, c.optionsOn);
        EXPECT_EQ(mpInfo.enThermalThrottleChecked, c.throttleChecked);
        EXPECT_EQ(mpInfo.smartTemperatureOffsetVisible, c.optionsOn);
        EXPECT_TRUE(mpInfo.smartTemperatureVisible);
        EXPECT_EQ(page.RunPanels().ThermalThrottleInForce(), c.optionsOn && c.throttleChecked);

        // The record built from them carries the panels' values, and nothing of hidden panels.
        std::vector<std::uint8_t> record(8192, 0);
        settings::TestProcedureStruct settings = form.procedure();
        settings.ModifyISPCID = 0;  // only the panels' own stages write the fields looked at
        settings.ProgramRDT = 0;
        engine::images::ApplyOptionsToMpInfo(settings, form.system(), mpInfo, record);
        EXPECT_EQ(record[912] & 1, c.optionsOn && c.throttleChecked ? 1 : 0);
        EXPECT_EQ(record[915], c.optionsOn && c.throttleChecked ? 77 : 0);
        EXPECT_EQ(record[972], c.optionsOn ? 1 : 0);
        EXPECT_EQ(record[973], c.optionsOn ? 45 : 0);
        form.close();
    }
}

// The page's controls the flows read while they run are copied at Start: a box counts only where
// the run's rule asks for it shown, whichever page is in front.
TEST_F(MainFormSettings, StartSnapshotTakesThePagesRunControls) {
    Option("OPTION", "ShowEfuseSecurity", "1");
    Option("OPTION", "FormatEnable", "1");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    form.PC_Main->setCurrentWidget(form.TS_MultiDevice);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    auto box = [&](const char* name) { return page.ControlAs<QAbstractButton>(name); };
    for (const char* name : {"CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey", "CB_Format",
                             "CB_SlcNsPercentage", "CheckBox_TestWritePerformance"})
        box(name)->setChecked(true);
    page.CB_PsidSet->setChecked(true);
    page.EDT_MsidSet->setText("MSID0123MSID0123");
    page.RB_NTFS->setChecked(true);
    page.EDT_FormatLabel->setText("LINE7");
    page.CMB_SlcNsPercentage->setCurrentIndex(2);
    page.SetControlVisible("CB_ProgramEfuseKey", false);
    page.SetControlVisible("CheckBox_TestWritePerformance", false);

    engine::MainFormSnapshot snap;
    TakeParameterSnapshot(page, snap);
    EXPECT_TRUE(snap.downloadEfuseKey);
    EXPECT_FALSE(snap.programEfuseKey) << "checked but hidden";
    EXPECT_TRUE(snap.programProductionKey);
    EXPECT_TRUE(snap.formatChecked);
    EXPECT_TRUE(snap.formatVisible);
    EXPECT_TRUE(snap.formatNtfsChecked);
    EXPECT_FALSE(snap.formatFat32Checked);
    EXPECT_EQ(snap.formatLabel, "LINE7");
    EXPECT_TRUE(snap.psidSetChecked);
    EXPECT_EQ(snap.msidText, "MSID0123MSID0123");
    EXPECT_TRUE(snap.slcNsPercentageChecked);
    EXPECT_EQ(snap.slcNsPercentageText, "20%");
    EXPECT_FALSE(snap.testWritePerformance) << "checked but hidden";
    EXPECT_EQ(snap.diskSizeIndex, page.ComboBox_DiskSize->currentIndex());
    // Without the format option the box is not offered: the run does not format.
    page.SetControlVisible("CB_Format", false);
    TakeParameterSnapshot(page, snap);
    EXPECT_FALSE(snap.formatVisible);
    form.close();
}

// Start on one port with the thermal-throttle panel shown and its box checked: the drive's MP
// information written by the run carries the throttle switch and the operator's MT1 value.
TEST_F(MainFormSettings, StartWritesTheThermalThrottlePanelIntoTheDrivesMpInformation) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    const std::string demoBefore = ReadText(demo);  // the run's end saves the page into it
    Option("OPTION", "ShowThermalThrottle", "1");
    FormRunEngine runEngine;
    {
        TMainForm form(*station.hardware, runEngine, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        ASSERT_FALSE(page.PL_ThermalThrottle->isHidden());
        page.ControlAs<QCheckBox>("CB_EnThermalThrottle")->setChecked(true);
        page.ControlAs<QLineEdit>("EDT_MT1")->setText("77");
        page.CollectParameterPage();
        ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
        EXPECT_EQ(form.PortResultSummaries[0].state, engine::kResultPassed);
        if (form.masks().present == 0) form.BTN_PowerOnClick();
        PumpUntil([&] { return form.masks().present != 0; });

        // Only the port that ran holds a record with the panel's values.
        int holding = 0;
        for (VX4810QT& device : NvmeDevices()) {
            if (!device.IsAttached()) continue;
            const idtable::ViewData mpInfo = idtable::ReadIdTableView(device, idtable::IdTableView::MpInfo, station.tool);
            if (!mpInfo.ok() || mpInfo.bytes.size() < 920) continue;
            if ((mpInfo.bytes[912] & 1) == 1 && mpInfo.bytes[915] == 77 && mpInfo.bytes[916] == 0) ++holding;
        }
        EXPECT_EQ(holding, 1);
        form.close();
    }
    std::ofstream(demo, std::ios::binary) << demoBefore;
}

// The RDT mag-table controls are offered by their option and reach the run only when shown and
// checked.
TEST_F(MainFormSettings, MagTableControlsFollowTheirOptionAndTheSnapshot) {
    const char* names[] = {"CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable"};
    {
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        for (const char* name : names) EXPECT_TRUE(form.ParameterPage->Control(name)->isHidden()) << name;
        form.ParameterPage->CB_MagTableFile->setChecked(true);
        form.ParameterPage->EDT_MagTableFile->setText("MagTab.bin");
        engine::MainFormSnapshot snap;
        TakeParameterSnapshot(*form.ParameterPage, snap);
        EXPECT_FALSE(snap.magTableFileChecked) << "checked but not offered";
        form.close();
    }
    Option("OPTION", "ManualMagTable", "1");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    for (const char* name : names) EXPECT_FALSE(page.Control(name)->isHidden()) << name;
    engine::MainFormSnapshot snap;
    TakeParameterSnapshot(page, snap);
    EXPECT_FALSE(snap.magTableFileChecked);
    page.CB_MagTableFile->setChecked(true);
    page.EDT_MagTableFile->setText("MagTab.bin");
    TakeParameterSnapshot(page, snap);
    EXPECT_TRUE(snap.magTableFileChecked);
    EXPECT_EQ(snap.magTableFileName, "MagTab.bin");
    form.close();
}

// A one-port run with a mag table chosen and the RDT result otherwise not kept: the exported MP
// information the port records are built from carries the keep-RDT-result flag.
TEST_F(MainFormSettings, ChosenMagTableSetsTheKeepRdtResultFlagOfTheRun) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    const std::string demoBefore = ReadText(demo);  // the run's end saves the page into it
    Option("OPTION", "ManualMagTable", "1");
    fs::create_directories(station.tool / "RDT File");
    std::vector<char> table(1536);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(station.tool / "RDT File" / "MagTab.bin", std::ios::binary).write(table.data(), std::ssize(table));
    FormRunEngine runEngine;
    {
        TMainForm form(*station.hardware, runEngine, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        page.ControlAs<QCheckBox>("CheckBox_KeepRDTResult")->setChecked(false);
        page.CB_MagTableFile->setChecked(true);
        page.EDT_MagTableFile->setText("MagTab.bin");
        page.CollectParameterPage();
        ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
        EXPECT_EQ(form.PortResultSummaries[0].state, engine::kResultPassed);
        std::ifstream exported(station.tool / "File For Linux Tool" / "MPInfo4810QT.bin", std::ios::binary);
        const std::vector<char> mpInfo{std::istreambuf_iterator<char>(exported), {}};
        ASSERT_GT(mpInfo.size(), 4112u);
        EXPECT_EQ(mpInfo[4112], 1);
        form.close();
    }
    std::ofstream(demo, std::ios::binary) << demoBefore;
}

// The export for the Linux tool that Start writes takes what the page shows: the pretest option
// that keeps the RDT result (index 3) sets the keep flag, and the firmware revision typed on the
// page is the revision the MP information carries.
TEST_F(MainFormSettings, StartsExportTakesThePagesPretestOptionAndFirmwareRevision) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    const std::string demoBefore = ReadText(demo);  // the run's end saves the page into it
    FormRunEngine runEngine;
    {
        TMainForm form(*station.hardware, runEngine, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        page.ControlAs<QCheckBox>("CheckBox_KeepRDTResult")->setChecked(false);
        page.ControlAs<QComboBox>("ComboBox_PretestOption")->setCurrentIndex(3);
        page.ControlAs<QLineEdit>("Edit_FWRevision")->setText("RV12345X");
        page.CollectParameterPage();
        ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
        std::ifstream exported(station.tool / "File For Linux Tool" / "MPInfo4810QT.bin", std::ios::binary);
        const std::vector<char> mpInfo{std::istreambuf_iterator<char>(exported), {}};
        ASSERT_GT(mpInfo.size(), 4112u);
        EXPECT_EQ(mpInfo[4112], 1) << "pretest option 3 keeps the RDT result";
        EXPECT_EQ(std::string(mpInfo.data() + 8, 8), "RV12345X");
        form.close();
    }
    std::ofstream(demo, std::ios::binary) << demoBefore;
}

}  // namespace
}  // namespace fabtool::ui
