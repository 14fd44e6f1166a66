// The RDTResult page on the twelve simulated drives of a copy of the tool folder, offscreen,
// with the real run engine and libraries: every port's RDT result read by an RDT-read run and
// by the page's direct library read, shown, and saved as page reports whose text is the view
// the page shows; One Button Show RDT reads and saves in one go; the bad-block window counts the
// drive's own bad blocks.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "BadBlockRead.h"
#include "DeviceList.h"
#include "FormRunEngine.h"
#include "GenericHelpers.h"
#include "RdtPageFlow.h"
#include "RdtPortTables.h"
#include "RdtRecordView.h"
#include "RdtReportFiles.h"
#include "RdtResult.h"
#include "SimulatedStation.h"
#include "StationHardware.h"
#include "TestPaths.h"
#include "WorkingFolder.h"
#include "platform/IniFile.h"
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

using Station = testing::SimulatedStation;

using testing::PumpFor;

using testing::ReadAll;

class RdtPageOnDrives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_rdt_page_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override {
        station_ = &Station::Get();
        form_ = std::make_unique<TMainForm>(*station_->hardware, runs_, std::vector<std::string>{});
        ASSERT_FALSE(form_->LibraryLoadFailed()) << (messages_.Count() ? messages_.Messages()[0].text : "");
        form_->show();
        ASSERT_TRUE(PumpFor([&] { return form_->masks().present == 0xFFFu; }, std::chrono::seconds(20)));
        form_->PC_Main->setCurrentWidget(form_->TS_RDT);
        ASSERT_EQ(form_->ComboBox_RDTDiskIndex->count(), kPorts);
        std::error_code ignored;
        fs::remove_all(ReportFolder(), ignored);
        fs::create_directories(ReportFolder() / "DBG");
    }
    void TearDown() override {
        if (form_) form_->close();
        form_.reset();
    }

    fs::path ReportFolder() const { return station_->tool / "RDT File"; }
    std::string SerialOf(int port) const {
        return PortSerialFromLabel(form_->ports[static_cast<std::size_t>(port)].LB_Device->text().toStdString());
    }
    fs::path ReportOf(int port) const { return RdtPageReportPath(station_->tool, SerialOf(port)); }
    int PortOfItem(int item) const {
        return *PortIndexFromItem(form_->ComboBox_RDTDiskIndex->itemText(item).toStdString(), 0, 0);
    }
    // What the page shows for a port from the tables the last RDT-read run filled.
    RdtPageView StoredView(int port) const {
        RdtPageView view;
        RdtDetailOptions options;
        ShowStoredPortRdtResult(view, form_->rdtTables(), port, options);
        return view;
    }
    bool RunEnded() {
        return !runs_.RunActive() && !form_->TM_WaitInitializeCardFinish->isActive() && !runs_.RdtReadRunning();
    }

    Station* station_ = nullptr;
    platform::RecordingMessageSink messages_;
    FormRunEngine runs_;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(RdtPageOnDrives, AllTwelvePortsReadByAnRdtReadRunAndDirectlyAndSavedAsTheyAreShown) {
    TMainForm& f = *form_;
    f.system().ReadRDTThenPowerOff = 1;
    f.system().EnRDTCHCETH = 0;

    // ---- the RDT-read run through the run engine ----
    f.Button_ShowRDTResult->click();
    EXPECT_TRUE(runs_.RdtReadRunning());
    ASSERT_TRUE(PumpFor([&] { return RunEnded(); }, std::chrono::seconds(180))) << "the RDT-read run did not end";
    EXPECT_TRUE(f.Button_SaveRDTResult->isEnabled());
    EXPECT_TRUE(f.Button_ShowRDTResult->isEnabled());
    std::map<int, std::vector<std::uint8_t>> runRecords;
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const RdtPortStatus status = DecodeRdtPortStatus(f.rdtTables().Status(port));
        EXPECT_EQ(status.errorCode, 0) << status.message;
        const auto record = f.rdtTables().Record(port);
        ASSERT_TRUE(HasRdtSignature(record));
        EXPECT_TRUE(IsRdtFinished(record));
        runRecords[port] = std::vector<std::uint8_t>(record.begin(), record.end());
    }
    // The selected port is shown, as the page's view of the stored copy.
    EXPECT_EQ(f.ShownRdtPage().result, StoredView(PortOfItem(f.ComboBox_RDTDiskIndex->currentIndex())).result);
    EXPECT_FALSE(f.ShownRdtPage().settingRows.empty());

    // Save: every listed port's page report, written from the view the page shows for it.
    const std::size_t before = messages_.Count();
    f.Button_SaveRDTResult->click();
    ASSERT_EQ(messages_.Count(), before + 1);
    EXPECT_EQ(messages_.Messages().back().text, "Save All Port RDT Result File");
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(fs::exists(ReportOf(port))) << ReportOf(port);
        const std::string report = ReadAll(ReportOf(port));
        const RdtPageView view = StoredView(port);
        EXPECT_EQ(report, RdtPageReportText(view));
        const RdtRecordView record = DecodeRdtRecord(runRecords[port]);
        EXPECT_NE(report.find("Total Fail Counts = " + std::to_string(record.totalFailCount) + "\r\n"), std::string::npos);
        EXPECT_NE(report.find("RDT Firmware Version = " + view.firmwareVersion + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(f.ComboBox_RDTDiskIndex->currentIndex(), 0) << "saved last to first";

    // ---- the direct library read of each port ----
    f.system().ReadRDTThenPowerOff = 0;
    for (int item = 0; item < kPorts; ++item) {
        const int port = PortOfItem(item);
        SCOPED_TRACE(port);
        f.ComboBox_RDTDiskIndex->setCurrentIndex(item);
        f.Button_ShowRDTResult->click();
        EXPECT_EQ(f.Button_ShowRDTResult->text(), "Show Result");
        const RdtPageView& shown = f.ShownRdtPage();
        ASSERT_EQ(shown.resultColour == RdtTextColour::Red ? shown.result : std::string(), "");
        // The library chain reads the record the run read: the page shows the same texts.
        const RdtPageView fromRun = StoredView(port);
        EXPECT_EQ(shown.result, fromRun.result);
        EXPECT_EQ(shown.totalFailCount, fromRun.totalFailCount);
        EXPECT_EQ(shown.badInfoLines, fromRun.badInfoLines);
        EXPECT_EQ(shown.firmwareVersion.empty(), false);
        EXPECT_TRUE(fs::exists(ReportFolder() / (RdtSerialForFileName(SerialOf(port)) + "_RDT.bin")));

        fs::remove(ReportOf(port));
        const std::size_t count = messages_.Count();
        f.Button_SaveRDTResult->click();
        ASSERT_EQ(messages_.Count(), count + 1);
        EXPECT_EQ(messages_.Messages().back().text, "Save Port" + std::to_string(item) + " RDT Result File")
            << "named by the list position";
        EXPECT_EQ(ReadAll(ReportOf(port)), RdtPageReportText(f.ShownRdtPage()));
    }
    EXPECT_TRUE(fs::exists(ReportFolder() / "DBG" / "Status.bin"));
}

TEST_F(RdtPageOnDrives, OneButtonShowRdtByEnterReadsEveryPortAndSavesTheReportsByItself) {
    TMainForm& f = *form_;
    f.system().ReadRDTThenPowerOff = 0;
    f.system().ShowOneButtonShowRDTResult = 1;
    f.Button_OneButtonRDTResult->show();

    // Enter on the port list presses the one button on such a station.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f.ComboBox_RDTDiskIndex, &enter);
    EXPECT_FALSE(f.Button_OneButtonRDTResult->isEnabled());
    EXPECT_EQ(f.system().ReadRDTThenPowerOff, 1) << "the RDT-read way from now on";
    ASSERT_TRUE(PumpFor([&] { return RunEnded() && f.Button_OneButtonRDTResult->isEnabled(); },
                        std::chrono::seconds(180)));
    EXPECT_FALSE(f.OneButtonRdtMode);
    EXPECT_FALSE(f.GroupBox_PCIeTesterPowerRDTPage->isHidden());
    EXPECT_TRUE(f.Button_PowerOffRDTPage->isHidden());
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(fs::exists(ReportOf(port)));
        EXPECT_EQ(ReadAll(ReportOf(port)), RdtPageReportText(StoredView(port)));
        EXPECT_NE(ReadAll(ReportOf(port)).find("RDT Result ==> "), std::string::npos);
    }
}

// The bad-block window of a port, after the MP run built the drive's information block with its
// bad-block status table, counts the blocks the simulated drive holds as bad: per CE and channel,
// and per plane.
TEST_F(RdtPageOnDrives, BadBlockWindowCountsTheDrivesBadBlocksAfterTheMpRun) {
    TMainForm& f = *form_;
    f.PC_Main->setCurrentWidget(f.TS_MultiDevice);
    f.BTN_MultiDeviceStart2Click();
    // The workers end first; the run ends with its finish handling.
    ASSERT_TRUE(PumpFor([&] { return !runs_.RunActive() && !f.TM_WaitInitializeCardFinish->isActive(); },
                        std::chrono::seconds(300)))
        << "the MP run did not end";
    // The run's end hands each port's result to the report-status dialog and ends a Clear-SMART wait.
    EXPECT_TRUE(f.ClearSmartDone);
    for (int port = 0; port < kPorts; ++port)
        EXPECT_EQ(f.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed) << port;
    if (f.masks().present != 0xFFFu) f.BTN_PowerOnClick();
    ASSERT_TRUE(PumpFor([&] { return f.masks().present == 0xFFFu; }, std::chrono::seconds(30)));

    for (const int port : {2, 9}) {
        SCOPED_TRACE(port);
        simdrive::SimulatedDrive* drive = station_->simulation->Drive(port);
        ASSERT_NE(drive, nullptr);
        // counts[0] all planes, counts[1 + plane] one plane; [CE][CH]
        std::array<std::array<std::array<int, 4>, 4>, 3> expected{};
        for (const auto& a : drive->BadBlocks()) {
            ASSERT_LT(a.ce, 4);
            ASSERT_LT(a.channel, 4);
            ASSERT_LT(a.plane, 2);
            ++expected[0][static_cast<std::size_t>(a.ce)][static_cast<std::size_t>(a.channel)];
            ++expected[1 + static_cast<std::size_t>(a.plane)][static_cast<std::size_t>(a.ce)][static_cast<std::size_t>(a.channel)];
        }
        ASSERT_GT(expected[0][0][0] + expected[0][1][0], 0) << "the demo part marks some blocks bad";

        VX4810QT& device = NvmeDevices()[static_cast<std::size_t>(f.portTable()[static_cast<std::size_t>(port)].device)];
        const BadBlockWindowContent window = ReadBadBlockWindow(device, port, station_->tool);
        ASSERT_TRUE(window.mpispFileRead);
        ASSERT_GE(window.lines.size(), 18u);
        // Each table: a title, the channel header, then CE0..CE3. Besides the drive's bad blocks
        // the status table holds the two blocks the RDT burn-in saved its record in (the scan
        // finds them written and retires them): one more in two cells of each table that counts
        // plane 0, never fewer anywhere.
        for (std::size_t table = 0; table < 3; ++table) {
            int extra = 0;
            for (std::size_t ce = 0; ce < 4; ++ce) {
                const std::string& line = window.lines[table * 6 + 2 + ce];
                int shownCe = -1;
                std::array<int, 4> shown{-1, -1, -1, -1};
                ASSERT_EQ(std::sscanf(line.c_str(), "CE%d %d %d %d %d", &shownCe, &shown[0], &shown[1], &shown[2], &shown[3]),
                          5)
                    << line;
                EXPECT_EQ(shownCe, static_cast<int>(ce));
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    const int more = shown[ch] - expected[table][ce][ch];
                    EXPECT_TRUE(more == 0 || more == 1) << "table " << table << " CH" << ch << ": " << line;
                    extra += more;
                }
            }
            EXPECT_EQ(extra, table == 2 ? 0 : 2) << "table " << table;
        }
    }
}

// The drives first get the RDT firmware from an RDT-programming run of the MP page; then the
// operator reads the RDT results from the RDT page: every port's record is the one that firmware
// keeps, and the read passes.
TEST_F(RdtPageOnDrives, RdtReadRunFromThePageOnDrivesAnRdtProgrammingRunBuilt) {
    const fs::path config = station_->tool / "Config" / "Demo.ini";
    const std::string shipped = ReadAll(config);
    struct Restore {
        fs::path file;
        std::string text;
        ~Restore() { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
    } restore{config, shipped};
    {
        platform::IniFile ini(config);
        ASSERT_TRUE(ini.WriteInteger("TESTPROCEDURE", "ProgramRDT", 1).ok());
    }
    // The station's own light-switch image, where its option says the RDT firmware takes it from.
    fs::path lightSwitch;
    for (const auto& entry : fs::recursive_directory_iterator(station_->tool / "Firmware"))
        if (entry.path().filename() == "LightSwitch4810.bin") lightSwitch = entry.path();
    ASSERT_FALSE(lightSwitch.empty()) << "the firmware folder of the demo's flash type carries one";
    fs::copy_file(lightSwitch, station_->tool / "LightSwitch" / "LightSwitch4810.bin", fs::copy_options::overwrite_existing);
    form_->close();
    form_ = std::make_unique<TMainForm>(*station_->hardware, runs_, std::vector<std::string>{});
    ASSERT_FALSE(form_->LibraryLoadFailed());
    form_->show();
    ASSERT_TRUE(PumpFor([&] { return form_->masks().present == 0xFFFu; }, std::chrono::seconds(20)));
    TMainForm& f = *form_;
    ASSERT_EQ(f.procedure().ProgramRDT, 1);

    f.PC_Main->setCurrentWidget(f.TS_MultiDevice);
    f.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(PumpFor([&] { return !runs_.RunActive() && !f.TM_WaitInitializeCardFinish->isActive(); },
                        std::chrono::seconds(300)))
        << "the RDT-programming run did not end";
    for (int port = 0; port < kPorts; ++port)
        ASSERT_EQ(f.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed) << port;
    if (f.masks().present != 0xFFFu) f.BTN_PowerOnClick();
    ASSERT_TRUE(PumpFor([&] { return f.masks().present == 0xFFFu; }, std::chrono::seconds(30)));

    f.PC_Main->setCurrentWidget(f.TS_RDT);
    f.system().ReadRDTThenPowerOff = 1;
    f.system().EnRDTCHCETH = 0;
    f.Button_ShowRDTResult->click();
    ASSERT_TRUE(PumpFor([&] { return RunEnded(); }, std::chrono::seconds(180))) << "the RDT-read run did not end";
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const RdtPortStatus status = DecodeRdtPortStatus(f.rdtTables().Status(port));
        EXPECT_EQ(status.errorCode, 0) << status.message;
        const auto record = f.rdtTables().Record(port);
        ASSERT_TRUE(HasRdtSignature(record));
        EXPECT_TRUE(IsRdtFinished(record));
        EXPECT_EQ(StoredView(port).resultColour == RdtTextColour::Red ? StoredView(port).result : std::string(), "");
    }
    EXPECT_TRUE(f.Button_ShowRDTResult->isEnabled());
}

}  // namespace
}  // namespace fabtool::ui
