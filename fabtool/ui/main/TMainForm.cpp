/*
 * Implements the program's main window, from reading its settings to freeing its libraries on
 * close. The constructor builds the widgets and reads the options, and the first FormShow detects
 * the fixture, scans the drives and draws the port panels. RescanDevices maps the drives found
 * into portTable_ and masks_; RefreshPortPanels, the power actions and StartPorts then work from
 * these two. Long waits pump the event queue, so handlers can run in the middle of another action;
 * RescanRefused and disabled controls keep such handlers from disturbing a run or a panel read.
 * Progress reports are posted to the window's own thread before they touch a widget.
 */
#include "TMainForm.h"

#include "FormStations.h"
#include "TFM_BrisvelTcpIp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>

#include "ConfigBundle.h"
#include "ConfigList.h"
#include "DeviceList.h"
#include "EventPump.h"
#include "StationWorkQueue.h"
#include "PortPanelText.h"
#include "PowerSequences.h"
#include "StationHardware.h"
#include "IdTablePage.h"
#include "DeviceInfoDialogs.h"
#include "TFM_ErrorCodeDefine.h"
#include "RdtPortTables.h"
#include "TFM_MsgBox.h"
#include "TFM_ParameterPage.h"
#include "TFM_ThermalThrottlingSet.h"
#include "TMainFormPagePorts.h"
#include "settings/LightSwitchPageModel.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/HostNotions.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/RunTimeline.h"

namespace fabtool::ui {

namespace fs = std::filesystem;

namespace {

// Size of each buffer that FormCreate allocates. A failed allocation leaves a null pointer, which
// FormShow looks for before an unattended run may start.
constexpr std::size_t kIspImageBufferBytes = 2113536;
// FormKeyDown switches the window between this width and kDebugClientWidth, so the two must stay
// apart for the toggle to work.
constexpr int kClientWidth = 1192;
constexpr int kClientHeight = 756;
constexpr int kDebugClientWidth = 1330;

// ButtonFace and WindowText follow the palette passed in and so change with the desktop's theme;
// the other colours are fixed values.
QColor ColourOf(PanelColour colour, const QPalette& palette) {
    switch (colour) {
    case PanelColour::ButtonFace: return palette.color(QPalette::Button);
    case PanelColour::Grey: return QColor(128, 128, 128);
    case PanelColour::Blue: return QColor(0, 0, 255);
    case PanelColour::Black: return QColor(0, 0, 0);
    case PanelColour::White: return QColor(255, 255, 255);
    case PanelColour::WindowText: return palette.color(QPalette::WindowText);
    case PanelColour::Red: return QColor(255, 0, 0);
    case PanelColour::Green: return QColor(0, 128, 0);
    }
    // Reached only when the value matches none of the cases above. The result is then an invalid
    // QColor, not one of the panel colours.
    return {};
}

// Texts the design writes with "\r" or "\n\r" line breaks show as plain lines.
QString Shown(const std::string& text) {
    // The pair is replaced before the single "\r". "A\n\rB" becomes "A\nB"; with the two
    // replacements swapped, the pair would turn into two line breaks and leave a blank line in the
    // label.
    QString shown = QString::fromStdString(text);
    shown.replace("\n\r", "\n");
    shown.replace('\r', '\n');
    return shown;
}

// The size is tested first, so a buffer too short to hold the three mark bytes gives false and
// memcmp does not read past its end.
bool IsRdtDriveInfo(const std::vector<std::uint8_t>& driveInfo) {
    return driveInfo.size() >= driveinfo::kRdtMarkAt + 3 &&
           std::memcmp(driveInfo.data() + driveinfo::kRdtMarkAt, "RDT", 3) == 0;
}

}  // namespace

// The power sequences' view of this form: its status labels, its waits and the station.
class FormPowerHost final : public PowerHost {
public:
    FormPowerHost(TMainForm& form, StationHardware& hardware) : form_(form), hardware_(hardware) {}
    // Handlers of the form can run inside this wait, because the queue is pumped after each step.
    // Callers therefore disable the controls that must not be used meanwhile. The time spent in
    // those handlers is not subtracted, so the wait can last longer than asked.
    void Wait(std::uint32_t ms) override {
        // The window stays alive: the clock's time passes in short steps with the queue pumped.
        auto& clock = platform::CurrentClock();
        while (ms > 0) {
            // The last step takes what remains: 120 ms passes as 50, 50 and 20. A wait of 0 does
            // not enter the loop and pumps nothing.
            const std::uint32_t step = ms < 50 ? ms : 50;
            clock.SleepMs(step);
            PumpEvents();
            ms -= step;
        }
    }
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    void Status1(std::string_view text) override { form_.LB_Status1->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size()))); }
    void Status2(std::string_view text) override { form_.LB_Status2->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size()))); }
    void DebugText(std::string_view text) override { form_.DebuggerText(text); }
    void Message(std::string_view text) override { MsgError(std::string(text)); }
    bool FixtureReady() override { return hardware_.fixture().FixtureReady(); }
    bool FixtureDisableLinks() override { return hardware_.fixture().FixtureDisableLinks(); }
    bool FixtureEnableLinks() override { return hardware_.fixture().FixtureEnableLinks(); }
    bool FixtureUpdateDevices() override { return hardware_.fixture().FixtureUpdateDevices(); }
    bool FixtureRescan() override { return hardware_.fixture().FixtureRescan(); }
    bool FixtureQueryBridges(std::span<std::uint8_t> table) override { return hardware_.fixture().FixtureQueryBridges(table); }
    int FixtureSlotCount(int fixture) override { return hardware_.fixture().GetFixtureSlotCount(fixture); }
    std::uint32_t SlotPresenceBits(int fixture) override { return hardware_.fixture().GetSlotPresenceBits(fixture); }
    bool PowerOnAllSlots() override { return hardware_.PowerOnAllSlots(); }
    bool PowerOffAllSlots() override { return hardware_.PowerOffAllSlots(); }
    bool TesterBoardsAttached() override { return hardware_.TesterBoardsAttached(); }
    int CountNvmeControllers() override { return hardware_.CountNvmeControllers(); }
    int CountNvmeDisks() override { return hardware_.CountNvmeDisks(); }
    // The driver choice is read from the form's settings at the moment of the call, so a changed
    // option takes effect at the next enumeration.
    int EnumerateDevices() override { return hardware_.EnumerateDevices(form_.system().UseInboxDriver != 0); }
    void KestrupRescan() override { hardware_.KestrupRescan(); }
    void KestrupChangeBridgeProperty(int slotCount) override { hardware_.KestrupChangeBridgeProperty(slotCount); }
    void RescanDeviceTree() override { hardware_.RescanDeviceTree(); }
    bool IsWindows10() override { return platform::HostTakesWindows10Branch(); }

private:
    // Both are borrowed. The form owns this host through powerHost_, and the hardware object
    // belongs to whoever created the form.
    TMainForm& form_;
    StationHardware& hardware_;
};

// What the reader thread collects from one drive. A capacity of 0 or an empty text can be a real
// answer, so done alone tells whether the drive was read.
struct TMainForm::PanelRead {
    int port = -1;
    bool done = false;
    std::string model, shortName, serial, revision;
    std::vector<std::uint8_t> flashId, driveInfo;
    std::uint64_t capacityBytes = 0;
    std::uint32_t portId = 0;
};

// Shared by the reader thread and the UI thread through a shared_ptr, so it outlives a
// ReadPanelsBounded call that gave up waiting. While the reader runs, the UI thread may look only
// at the entries that completed covers.
struct TMainForm::ReaderState {
    std::atomic<bool> finished{false};
    std::atomic<std::size_t> completed{0};  // reads[0..completed) are whole
    // Guards the change of finished, which the UI thread waits for on wake. The reads themselves
    // are published through completed instead.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<PanelRead> reads;
};

// ---------------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(StationHardware& hardware, RunController& runs, std::vector<std::string> args, QWidget* parent)
    : QWidget(parent), hardware_(hardware), runs_(runs), args_(std::move(args)),
      procedure_(std::make_unique<settings::TestProcedureStruct>()) {
    // The widgets are built first because the power host, the stations and the option code that
    // follow all work on this form.
    setObjectName("MainForm");
    BuildForm();
    powerHost_ = std::make_unique<FormPowerHost>(*this, hardware_);
    // Created without owner: both outlive page switches and are destroyed by FormClose.
    FM_ThermalThrottlingSet = new dialogs::TFM_ThermalThrottlingSet(*procedure_);
    FM_About = new TFM_About(this);
    resize(kClientWidth, kClientHeight);

    // A failed read is reported and construction goes on with whatever system_ and extras_ hold by
    // then.
    if (auto read = settings::ReadSystemIni(toolFolder(), system_, extras_); !read.ok())
        MsgError(read.error());
    if (auto read = settings::ReadSettingSet(toolFolder(), system_, snTable_); !read.ok()) MsgError(read.error());
    // The station links take their options from System.ini; the server's form is a window of
    // its own that FormClose deletes.
    stations_ = std::make_unique<FormStations>(*this, runs_);
    FM_BrisvelTcpIp = &stations_->serverForm();
    // This clears autoStartRequested_, so it has to come before the command line below can set it.
    ResetRunState();
    CreateWorkFolders();

    // The callback tells the parser whether a configuration of that name exists, by trying to open
    // it for reading in the Config folder.
    const CommandLine line = ParseCommandLine(args_, [this](std::string_view name) {
        std::ifstream file(toolFolder() / "Config" / std::string(name));
        return file.good();
    });
    if (!line.errorText.empty()) {
        MsgError(line.errorText);
        // The early return leaves out FormCreate and Bind: no test libraries are loaded, no image
        // buffers are allocated and the run engine is not bound to this form.
        endRequested_ = true;
        return;
    }
    if (line.autoStart) {
        // Only a request is noted here. FormShow starts the run once the first scan has shown
        // which ports are selected.
        autoStartRequested_ = true;
        noCloseRequested_ = line.noClose;
        (void)settings::WriteCurrentConfigName(toolFolder(), line.configName);
    }
    FormCreate();
    runs_.Bind(*this);
}

// Destroying a std::thread that is still joinable ends the program, so a lingering reader is
// joined first. After FormClose both pointers are null and the deletes do nothing; they matter for
// a form that is destroyed without having been closed.
TMainForm::~TMainForm() {
    if (readerThread_.joinable()) readerThread_.join();
    delete FM_ThermalThrottlingSet;
    delete FM_BrisvelTcpIp;
}

const fs::path& TMainForm::toolFolder() const { return hardware_.toolFolder(); }
bool TMainForm::usbBridgeMode() const { return hardware_.usbBridgeMode(); }
int TMainForm::ShownPort(int port) const { return ShownPortNumber(port, system_.StartPortIndex); }

// create_directory makes one level at a time, so a parent has to stand before its children in the
// list: "RDT File" before "RDT File/DBG", "Log File" before "Log File/Trace".
void TMainForm::CreateWorkFolders() {
    for (const char* name : {"Log File", "File For Linux Tool", "RDT File", "RDT File/DBG", "TestResult",
                             "Log File/CopyCompareFail", "Log File/Trace"}) {
        // The error code overload keeps a folder that cannot be made from throwing out of the
        // constructor.
        std::error_code ignored;
        fs::create_directory(toolFolder() / name, ignored);
    }
}

// Brings the counters and the power, bridge and library flags to their starting values. It also
// forgets that bridge port ids were seen, which otherwise stays set from one scan to the next.
void TMainForm::ResetRunState() {
    TestCount = PassCount = FailCount = 0;
    SlotsOffAfterRun = SlotsRestored = RdtPowerOnPending = false;
    oneSlotTestersPresent_ = bridgePortIdsSeen_ = false;
    autoStartRequested_ = false;
    libraryLoadFailed_ = FfuRunRequested = false;
    hardware_.ClearPowerBoards();
}

void TMainForm::FormCreate() {
    // The nothrow form turns a failed allocation into a null pointer instead of an exception, and
    // the trailing parentheses fill the buffer with zeros.
    for (auto& buffer : IspImageBuffers) buffer.reset(new (std::nothrow) std::uint8_t[kIspImageBufferBytes]());
    LoadConfigBin();
    firstShowDone_ = false;
    ApplyOptionControls();  // the options were read by now; the pages were built before
    PC_Main->setCurrentWidget(TS_MultiDevice);
    // Any result but 1 leaves the title, the options and the counters untouched. The flag makes
    // FormShow close the window and end the program with code 1.
    if (library_.LoadTestLibraries(toolFolder(), system_, *this) != 1) {
        libraryLoadFailed_ = true;
        return;
    }
    // Needs the libraries loaded, because the title can carry the version that the test library
    // reports.
    ChangeMPTitleDependOnOption();
    DependSystemIniToUpdateUIorOption();
    InitPageShowOrHideOption();
    UpdatePassFailCount();
}

void TMainForm::LoadConfigBin() {
    // Before the current configuration is read (FormShow): a configuration carried here from
    // another station brings its light-switch files and drive-setting table along.
    auto unpacked = settings::LoadConfigBin(toolFolder(), system_, extras_.CurrentFirmwareFolder);
    // A bundle that cannot be read whole has changed nothing.
    if (!unpacked) {
        MsgError(unpacked.error());
        return;
    }
    // The messages are shown only when something was really unpacked; any other outcome passes
    // without a box.
    if (unpacked->outcome == settings::UnpackOutcome::Unpacked)
        for (const std::string& message : unpacked->messages) MsgError(message);
}

// A slot is null when its allocation failed or after FormClose has released it, so the count falls
// to 0 once the form is closed.
int TMainForm::ImageBuffersAllocated() const {
    int count = 0;
    for (const auto& buffer : IspImageBuffers) count += buffer ? 1 : 0;
    return count;
}

void TMainForm::ChangeMPTitleDependOnOption() {
    TitleInputs in;
    // The caption goes in as it stands now, so a further call starts from the title that the
    // previous call set.
    in.caption = windowTitle().toStdString();
    in.clearSmartTool = system_.ENABLECLEARSMARTTOOL != 0;
    in.firmwarePretest = system_.EnableFWPretest != 0;
    in.channelFw2 = system_.ChannelFW2 != 0;
    in.vornick = system_.Vornick != 0;
    in.vornick2 = system_.Vornick2 != 0;
    in.ravenx = system_.Ravenx != 0;
    in.firmwareFolderFound = !extras_.CurrentFirmwareFolder.empty();
    in.firmwareFolderPath = extras_.CurrentFirmwareFolder.string();
    // The path is shown with backslashes whatever way it was written: "D:/fw/a" becomes "D:\fw\a".
    for (char& c : in.firmwareFolderPath)
        if (c == '/') c = '\\';
    in.fixedTitle = system_.FixedMPTitle != 0;
    // The version is asked for only when the firmware pretest is off and the loaded library
    // exports the function; otherwise libraryVersion keeps its default.
    if (!in.firmwarePretest && library_.exports().dll_VTLGetFabprobeDllVersion) {
        char version[64] = {};
        // At most 16 characters are taken from the buffer, and strnlen stops at the first zero
        // before that, so a version without a terminator cannot run on.
        if (library_.exports().dll_VTLGetFabprobeDllVersion(version) == 1) in.libraryVersion = std::string(version, strnlen(version, 16));
    }
    const TitleResult title = BuildWindowTitle(in);
    toolVersionText_ = title.toolVersion;
    libraryVersionText_ = title.libraryVersionText;
    setWindowTitle(QString::fromStdString(title.caption));
    MI_Version->setText(QString::fromStdString(toolVersionText_));
    PumpMessages();
}

// On success the combo box is rebuilt and the parameter page gets the configuration as read. On
// failure the combo box keeps its entries and the page is only refreshed from what it already has.
void TMainForm::LoadConfigList() {
    if (auto loaded = settings::LoadConfigList(toolFolder(), settings::ConfigIniContext{toolFolder(), -1}, system_,
                                               *procedure_);
        loaded.ok()) {
        CMB_ConfigList->clear();
        for (const auto& name : loaded.value().list.names) CMB_ConfigList->addItem(QString::fromStdString(name));
        CMB_ConfigList->setCurrentIndex(loaded.value().list.selected);
        // The reader's texts and firmware folder go with the records, or the first Save loses them.
        ParameterPage->ShowConfiguration(loaded.value().read);
    } else {
        MsgError(loaded.error());
        ParameterPage->UpdateParameterPageUI();
    }
}

void TMainForm::DependSystemIniToUpdateUIorOption() {
    ApplyPageOptions();
    PL_TesterSet->setVisible(system_.TesterSetting != 0);
    GroupBox_TesterDebugSection->setVisible(system_.ShowTesterDebug != 0);
    GroupBox_OneSlot582Tester->setVisible(system_.ShowOneSlotTesterDebug != 0);
    for (QWidget* w : {static_cast<QWidget*>(Button_TestTester), static_cast<QWidget*>(Button_TestRDTPowerOnOff),
                       static_cast<QWidget*>(CheckBox_StopTestTester)})
        w->setVisible(system_.ShowTestTester != 0);
    Button_FFU->setVisible(system_.ShowFFU != 0);
    BTN_FixPort->setVisible(system_.FixPortEnable != 0);
    GroupBox_TCPIP->setVisible(system_.ENABLENETCONNECT != 0);
    TS_8PortRdtInfo->setProperty("tabShown", extras_.show8PortRdtTab);
    PC_Main->setTabVisible(PC_Main->indexOf(TS_8PortRdtInfo), extras_.show8PortRdtTab);
    // The two boxes show what System.ini says; a click writes it back (CB_EnableLogClick,
    // CB_DoNotPowerOffClick).
    if (system_.SaveLogFile) CB_EnableLog->setChecked(true);
    CB_DoNotPowerOff->setChecked(extras_.DoNotPowerOff != 0);
    GB_PemuStation->setVisible(extras_.showPemuStation);
    // The station name and the log path are filled in only when their group is shown, so a hidden
    // group keeps empty or older contents.
    if (extras_.showPemuStation) {
        EDT_PemuStation->setText(QString::fromStdString(extras_.pemuStation));
        BTN_PemuStationLogPath->setToolTip(QString::fromStdString(extras_.pemuLogPath));
    }
    Label_Beta->setVisible(system_.BetaFlashDatabase != 0);
}

// The file is written before the copy in memory is changed. If the write fails, extras_ keeps the
// old name and still agrees with System.ini, while the edit box goes on showing what was typed.
void TMainForm::EDT_PemuStationExit() {
    const std::string station = EDT_PemuStation->text().toStdString();
    platform::IniFile ini(toolFolder() / "System.ini");
    if (auto written = ini.WriteString("INITIAL", "PemuStation", station); !written) {
        MsgError(written.error());
        return;
    }
    extras_.pemuStation = station;
}

// Returns true only when a folder was chosen and stored. A cancelled dialog and a failed write
// both give false and leave the previous path in use.
bool TMainForm::BTN_PemuStationLogPathClick() {
    std::optional<std::string> chosen;
    // When this callback is set it answers in place of the folder dialog, which lets the method
    // run without an operator.
    if (askPemuLogFolder) {
        chosen = askPemuLogFolder();
    } else {
        const QString folder = QFileDialog::getExistingDirectory(this, "Select Log Path",
                                                                 QString::fromStdString(toolFolder().string()));
        if (!folder.isEmpty()) chosen = folder.toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    // Stored with its trailing separator, as the stations keep folder paths.
    std::string path = *chosen;
    // The path is known to be non-empty here, so back() is valid. "D:\Logs" is stored as
    // "D:\Logs\", while "D:/Logs/" already ends in a separator and stays as it is.
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    platform::IniFile ini(toolFolder() / "System.ini");
    if (auto written = ini.WriteString("INITIAL", "PemuLogPath", path); !written) {
        MsgError(written.error());
        return false;
    }
    extras_.pemuLogPath = path;
    BTN_PemuStationLogPath->setToolTip(QString::fromStdString(path));
    return true;
}

void TMainForm::InitPageShowOrHideOption() {
    if (system_.ENABLECLEARSMARTTOOL) ClearSmartToolInit();
    if (system_.ZovMPMode) ZovMPModePageInit();
}

void TMainForm::ClearSmartToolInit() {
    for (QWidget* page : {TS_Parameter, TS_RDT, TS_IDTable}) PC_Main->setTabVisible(PC_Main->indexOf(page), false);
    for (QWidget* w : {static_cast<QWidget*>(Label_ConfigList), static_cast<QWidget*>(CMB_ConfigList),
                       static_cast<QWidget*>(CB_EnableLog), static_cast<QWidget*>(Edit_InitialCardTime)})
        w->hide();
    // The box is shown ticked and locked, so in this mode the operator sees the choice but cannot
    // take it back.
    CheckBox_ClearSmart->show();
    CheckBox_ClearSmart->setChecked(true);
    CheckBox_ClearSmart->setEnabled(false);
    PumpMessages();
}

void TMainForm::ZovMPModePageInit() {
    // The page is made current before the main page's tab is hidden, so the tab widget does not
    // have to pick another page by itself.
    PC_Main->setCurrentWidget(TS_FenwaZov);
    PC_Main->setTabVisible(PC_Main->indexOf(TS_MultiDevice), false);
    // Moving a tab changes the indexes, so each call here looks the page up again instead of
    // keeping a number from before the move.
    PC_Main->tabBar()->moveTab(PC_Main->indexOf(TS_FenwaZov), 0);
    PC_Main->setTabText(PC_Main->indexOf(TS_FenwaZov), "Main");
    PC_Main->setTabVisible(PC_Main->indexOf(TS_FenwaZov), true);
    stations_->ZovPageInit();
}

// ---------------------------------------------------------------------------------------------
// Show and close

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The start-up work runs after the window is up, as the design's OnShow does.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

// Runs after each show event. The block under firstShowDone_ is done once, while the form base is
// enabled and the buffers are checked on each show.
void TMainForm::FormShow() {
    if (libraryLoadFailed_) {
        close();
        QCoreApplication::exit(1);
        return;
    }
    if (!firstShowDone_) {
        masks_ = PortMasks{};
        oneSlotTestersPresent_ = false;
        // Comes before the scan: with AUTOCONNECTNET set, RescanDevices opens the port file named
        // by procedure_->PORT_INFO, and procedure_ is what this call is given to fill.
        LoadConfigList();
        // The fixture is released and initialised before the page controls and the scan, since
        // both ask FixtureReady: the first to show the tester panel, the second to choose how
        // drives are mapped to ports.
        hardware_.fixture().ReleaseTesters();
        hardware_.fixture().InitTesters();
        ApplyPageControls();
        RescanDevices();
        SetPortButtonGroups();
        RefreshPortPanels();
        DiskArrayInit();
        fixtureReadyAtStart_ = hardware_.fixture().FixtureReady();
        // One-slot testers are looked for only when no fixture answered, and their power group
        // appears only when at least one was detected.
        if (!fixtureReadyAtStart_) {
            InitPowerCaptionsAtStartup();
            if (hardware_.DetectOneSlotTesters()) {
                GroupBox_OneSlotPower->show();
                oneSlotTestersPresent_ = true;
            }
        }
        LinkRunRecords();
        CreateThreadMutexes();
        stations_->FirstShow();
        firstShowDone_ = true;
        // The timer handler later releases the testers if the fixture is still not ready by then.
        TM_SystemInit->start();
    }
    EnableFormBase();
    // The image buffers are checked before an unattended run may start: a run must never
    // begin without the buffers its workers fill.
    bool buffersMissing = false;
    for (int i = 0; i < 4; ++i) buffersMissing = buffersMissing || !IspImageBuffers[static_cast<std::size_t>(i)];
    if (buffersMissing) {
        close();
        QCoreApplication::exit(1);
        return;
    }
    if (autoStartRequested_) {
        if (masks_.selected != 0) {
            BTN_MultiDeviceStart2Click();
        } else {
            MsgError("There is no device!It will close AP!");
            close();
            // An unattended run that found nothing to run has not passed.
            QCoreApplication::exit(1);
        }
    }
}

void TMainForm::LinkRunRecords() {
    // The run records belong to the run engine, which draws each port's panel (and, in Zov mode,
    // the Zov page's panels of ports 0..7) through the form; the records themselves start clean.
    runs_.LinkRunRecords();
}

// Called only when no fixture was ready at the start. Forcing wins over the other cases and
// enables power off. With a USB bridge only the titles change. Otherwise power off is disabled, as
// FullTesterPowerOff returns at once without a fixture.
void TMainForm::InitPowerCaptionsAtStartup() {
    if (system_.ForceShowPowerOnOff) {
        BTN_PowerOff->setEnabled(true);
        Button_PowerOffRDTPage->setEnabled(true);
    } else if (usbBridgeMode()) {
        GroupBox_PCIeTesterPower->setTitle("USB Bridge Tester Power");
        GroupBox_PCIeTesterPowerRDTPage->setTitle("USB Bridge Tester Power");
    } else {
        GroupBox_PCIeTesterPower->setTitle("PCIe Tester Power");
        GroupBox_PCIeTesterPowerRDTPage->setTitle("PCIe Tester Power");
        BTN_PowerOff->setEnabled(false);
        Button_PowerOffRDTPage->setEnabled(false);
    }
}

void TMainForm::TM_SystemInitTimer() {
    // Stopping the timer first makes this a single action, even if the timer is set to repeat.
    TM_SystemInit->stop();
    if (!hardware_.fixture().FixtureReady()) hardware_.fixture().ReleaseTesters();
}

// Closing is refused while the RDT read button is disabled, and again once FormClose has begun.
// The second condition keeps the teardown from starting twice when a close request arrives during
// the waits of the power restore.
bool TMainForm::FormCloseQuery() const { return !closingStarted_ && BTN_8PortReadRdt->isEnabled(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// The order matters. Slot power is restored while the hardware and the libraries are still there,
// and a lingering reader is joined before the libraries go. The fixture is released last, because
// the restore may need it. closeSteps_ records the steps in the order they were taken.
void TMainForm::FormClose() {
    closingStarted_ = true;
    if (!AllPortDetailMode) {
        auto restore = [this] {
            // With the inbox driver the normal power-on action brings the slots back; with the
            // other driver the run engine's Stop does it.
            if (system_.UseInboxDriver) {
                BTN_PowerOnClick();
            } else {
                closeSteps_.push_back("stop");  // the run engine's Stop restores the slots
                runs_.Stop();
            }
            SlotsRestored = true;
            SlotsOffAfterRun = false;
        };
        // The run engine keeps these flags as its finish and Stop change the slots' power.
        if (SlotsOffAfterRun && !SlotsRestored) restore();
        // This case covers a power-on still owed after an RDT read, and it does not look at
        // SlotsRestored.
        if (system_.ReadRDTThenPowerOff && RdtPowerOnPending) restore();
    }
    if (readerThread_.joinable()) readerThread_.join();
    if (library_.CloseTestLibrary()) closeSteps_.push_back("library closed");
    library_.FreeTestLibraries();
    closeSteps_.push_back("libraries freed");
    for (auto& buffer : IspImageBuffers) buffer.reset();
    closeSteps_.push_back("image buffers freed");
    delete FM_ThermalThrottlingSet;
    // Set to null so that the destructor's delete finds nothing left to free; the same goes for
    // FM_BrisvelTcpIp below.
    FM_ThermalThrottlingSet = nullptr;
    // The stations are closed before the server window that came from them is deleted. The pointer
    // is tested because this method can also be reached without stations.
    if (stations_) stations_->FormClose();
    delete FM_BrisvelTcpIp;
    FM_BrisvelTcpIp = nullptr;
    if (hardware_.fixture().FixtureReady()) {
        hardware_.fixture().ReleaseTesters();
        closeSteps_.push_back("fixture released");
    }
}

// ---------------------------------------------------------------------------------------------
// Devices and panels

bool TMainForm::RescanRefused() {
    // The workers read the port table and the controller objects while they run, and so does
    // the reader of a panel read that is still waited on.
    return runs_.RunActive() || panelReadActive_;
}

// Returns -1 when a run or a panel read forbids the scan, 0 when no drive was found, and otherwise
// the number enumerated. A refused scan changes nothing: the old port table and masks stay in
// force.
int TMainForm::RescanDevices() {
    if (RescanRefused()) return -1;
    stations::TurnFrame frame("rescan");
    // Has to precede the clearing and the enumeration, because a reader left over from a slow
    // drive may still be using the controller objects.
    JoinPanelReader();
    portTable_ = PortTable{};
    const int n = hardware_.EnumerateDevices(system_.UseInboxDriver != 0);
    if (n == 0) {
        // Without drives no port may stay selected, or StartPorts would go on to the run engine
        // with ports that have no device.
        masks_.selected = masks_.single = masks_.present = 0;
        return 0;
    }
    const ScannedDevices& devices = hardware_.scanned();
    FixtureControl& fixture = hardware_.fixture();
    // The first matching case decides the mapping. AUTOCONNECTNET wins over a ready fixture, then
    // come the USB bridge variants, and the plain mapping serves what is left.
    if (fixture.FixtureReady() || system_.AUTOCONNECTNET) {
        if (system_.AUTOCONNECTNET) {
            std::vector<std::string> values;
            platform::IniFile ini(fs::path(procedure_->PORT_INFO));
            // These keys count from 1, so values[0] holds PORTINDEX1. The fixed USB port file
            // further down counts its keys from 0.
            for (int key = 1; key <= kPorts; ++key)
                values.push_back(ini.ReadString("INITIAL", "PORTINDEX" + std::to_string(key), ""));
            MapByPortInfo(devices, values, portTable_, masks_);
        } else {
            // The table starts as zeros and is filled by the query; the callback then looks up the
            // location for a bridge and a position in it.
            std::vector<std::uint8_t> table(kFixtureBridgeTableBytes, 0);
            fixture.FixtureQueryBridges(table);
            MapByFixture(devices, fixture.GetFixtureSlotCount(0),
                         [&](int bridge, int position) { return BridgeTableLocation(table, bridge, position); },
                         portTable_, masks_);
        }
    } else if (usbBridgeMode()) {
        const fs::path fixedFile = FixedUsbPortFile();
        // The recorded assignment is left aside while fixingUsbPorts_ is set, so that
        // BTN_FixPortClick records what the other rules give and not the file's own earlier
        // contents.
        if (fs::exists(fixedFile) && !fixingUsbPorts_ && system_.FixPortEnable) {
            platform::IniFile ini(fixedFile);
            std::array<std::string, kPorts> keys;
            for (int j = 0; j < kPorts; ++j) keys[static_cast<std::size_t>(j)] = ini.ReadString("INITIAL", "PORTINDEX" + std::to_string(j), "");
            AssignByFixedPorts(devices, keys, portTable_, masks_);
        } else if (system_.TesterFixed) {
            // The call stands left of the || on purpose. With the flag first, a flag that is
            // already true would skip the call and leave the ports unassigned. Once set, the flag
            // stays set until ResetRunState.
            bridgePortIdsSeen_ = AssignTesterFixed(devices, portTable_, masks_) || bridgePortIdsSeen_;
        } else {
            bridgePortIdsSeen_ = AssignSorted(devices, portTable_, masks_) || bridgePortIdsSeen_;
        }
    } else {
        MapPlain(devices, n, portTable_, masks_);
    }
    ShowTesterType();
    return n;
}

// System.ini is read on each call, so a changed file name takes effect without a restart.
fs::path TMainForm::FixedUsbPortFile() const {
    platform::IniFile ini(toolFolder() / "System.ini");
    return platform::FixedUsbPortFilePath(toolFolder(), ini.ReadString("OPTION", "FixUsbPortFile", ""));
}

// The first match wins, so a ready fixture hides one-slot testers and a USB bridge, and "On Board"
// remains when none of them applies.
void TMainForm::ShowTesterType() {
    QString type = "On Board";
    if (hardware_.fixture().FixtureReady()) type = "VTL Tester";
    else if (oneSlotTestersPresent_) type = "1 Slot Tester";
    else if (usbBridgeMode()) type = "USB Bridge";
    LB_Status_TesterType->setText(type);
}

bool TMainForm::OnMainPage() const { return PC_Main->currentWidget() == TS_MultiDevice; }

// Needs both the option, from System.ini or the tick box, and at least one deferred port. Callers
// then leave out the clearing or redrawing of the panels, so these keep what they show.
bool TMainForm::MpNoResetWithDeferredPorts() const {
    return (system_.MpNoResetCPU || CB_MpNoResetCPU->isChecked()) && DeferredIspPortMask != 0;
}

// Draws only. The masks and the port table are not touched, so a caller that wants the port
// deselected must change masks_ itself.
void TMainForm::DrawEmptyPanel(int port) {
    PortPanel& panel = ports[static_cast<std::size_t>(port)];
    panel.SBT_Device->setText("");
    panel.SBT_Device->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32, QIcon::Disabled));
    panel.SBT_Device->setChecked(false);
    panel.LB_Device->setText(Shown(EmptyIdentityText(ShownPort(port))));
    panel.LB_DeviceStatus->setText("");
    panel.LB_DeviceStatus->setStyleSheet("");
    panel.LB_DeviceMode->setText("");
    panel.LB_DeviceMode->setStyleSheet("");
    panel.CG_Device->setValue(0);
    panel.CB_Device->setChecked(false);
    panel.IMG_FormatHdd->hide();
    // The Zov page has panels for ports 0 to 7 only, so higher ports must not index zovPorts.
    if (system_.ZovMPMode && port < 8) {
        ZovPanel& zov = zovPorts[static_cast<std::size_t>(port)];
        zov.Label_PanelDeviceStatus->setStyleSheet("color: black");
        zov.Label_PanelDeviceStatus->setText("Status");
        zov.Label_PanelDeviceSN->setText("SN");
        zov.Panel_Port->setStyleSheet("");
    }
}

void TMainForm::ResetPortPanels() {
    for (int port = 0; port < kPorts; ++port) DrawEmptyPanel(port);
    PumpMessages();
}

void TMainForm::SetPortButtonGroups() {
    // Main: every button toggles on its own; elsewhere one button down at a time.
    const bool main = OnMainPage();
    // Qt's own exclusive groups are switched off on each page. Off the main page a single button
    // stays down because RefreshPortPanels sets the buttons from masks_.single, which holds one
    // bit after a click.
    for (auto& panel : ports) panel.SBT_Device->setAutoExclusive(false);
    for (auto& panel : ports) panel.SBT_Device->setProperty("groupIndex", main ? -1 : 2);
}

void TMainForm::JoinPanelReader() {
    // The scan re-attaches the controller objects the reader may still be using: it waits for
    // the reader's drive to answer or time out, with the window painted meanwhile.
    if (!readerThread_.joinable()) return;
    // User input is held back during this loop, so a click cannot start another action halfway
    // through a rescan. reader_ is valid here because it is set together with readerThread_.
    while (!reader_->finished.load()) {
        PumpEvents(QEventLoop::ExcludeUserInputEvents, 5);
        std::unique_lock lock(reader_->lock);
        reader_->wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return reader_->finished.load(); });
    }
    readerThread_.join();
}

std::vector<TMainForm::PanelRead> TMainForm::ReadPanelsBounded(const std::vector<int>& portsToRead) {
    // The reads talk to the drives. A drive that vanished answers only when its command times
    // out, so they run beside the UI thread, which waits a bounded time on the platform clock
    // with the window alive and then shows what was read so far. The reader is this call's own
    // until it gives up on it; only then does it become the form's lingering reader, which a
    // second refresh does not join while it is busy and a rescan waits for.
    std::vector<PanelRead> empty;
    // The result always has one entry per requested port, in the same order. Entries that were not
    // read keep done at false, so the caller can still walk both lists in step.
    for (int port : portsToRead) empty.push_back(PanelRead{port});
    if (panelReadActive_) return empty;   // an outer read still waits on its reader
    if (readerThread_.joinable()) {
        // The earlier reader is still stuck on its drive, so nothing new is read and the entries
        // go back unread.
        if (!reader_->finished.load()) return empty;
        readerThread_.join();
    }
    stations::TurnFrame frame("panel read");
    panelReadActive_ = true;
    auto state = std::make_shared<ReaderState>();
    state->reads = empty;
    std::vector<int> objects;
    // The device indexes are copied here on the UI thread, so the reader never looks into
    // portTable_, which a later scan replaces.
    for (int port : portsToRead) objects.push_back(portTable_[static_cast<std::size_t>(port)].device);
    // The state is captured as a shared_ptr by value, so the reader can safely go on writing to it
    // after this call has returned.
    std::thread reader([state, objects] {
        auto& devices = NvmeDevices();
        for (std::size_t i = 0; i < state->reads.size(); ++i) {
            PanelRead& read = state->reads[i];
            VX4810QT& device = devices[static_cast<std::size_t>(objects[i])];
            read.model = device.GetModelName();
            read.shortName = device.GetShortName();
            // The buffer gets its full size before the read, so the later lookup at
            // flashid::kRunModeAt stays inside it even when the drive delivers nothing.
            read.flashId.assign(flashid::kBytes, 0);
            device.ReadFlashId(read.flashId, 0);
            // At most 20 characters of the serial and 8 of the revision are kept; substr returns
            // shorter texts whole.
            read.serial = device.GetSerialNumber().substr(0, 20);
            read.revision = device.GetFirmwareRevision().substr(0, 8);
            read.driveInfo.assign(1024, 0);
            device.ReadDriveInfo(read.driveInfo);
            // Sectors are counted as 512 bytes: 1953525168 sectors give 1000204886016 bytes.
            read.capacityBytes = device.GetCapacitySectors() * 512;
            read.portId = PortLocationIdOf(device);
            read.done = true;
            // Publishes this read (and every one before it) to the UI thread.
            state->completed.store(i + 1, std::memory_order_release);
        }
        // The lock is held while finished changes. Without it the notification could fall between
        // the waiter's test and its sleep and be missed.
        std::lock_guard lock(state->lock);
        state->finished.store(true);
        state->wake.notify_all();
    });
    auto& clock = platform::CurrentClock();
    const std::uint32_t start = clock.TickCount();
    const auto limit = static_cast<std::uint32_t>(panelReadLimit_.count());
    constexpr std::uint32_t kStepMs = 10;
    // The window is pumped at least once a read, however fast the drives answer.
    do {
        PumpEvents(QEventLoop::ExcludeUserInputEvents, 5);
        {
            std::unique_lock lock(state->lock);
            // Leaves the loop as soon as the reader is done; if it is not, the platform clock
            // advances one step and the limit is tested again.
            if (state->wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return state->finished.load(); })) break;
        }
        clock.SleepMs(kStepMs);
    } while (!state->finished.load() && clock.TickCount() - start < limit);
    // The flag covers just the wait, during which pumped events can call back into this method or
    // into a rescan. From here on a leftover reader is recognised by readerThread_ instead.
    panelReadActive_ = false;
    if (state->finished.load()) {
        reader.join();
        return state->reads;
    }
    // The reader keeps the drive that does not answer; the reads it finished are shown.
    reader_ = state;
    readerThread_ = std::move(reader);
    std::vector<PanelRead> shown = empty;
    // Pairs with the release store in the reader, so the entries below this count are complete.
    // With five ports and a third drive that hangs, completed is 2: entries 0 and 1 are copied,
    // and 2 to 4 stay marked as unread.
    const std::size_t completed = state->completed.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < completed; ++i) shown[i] = state->reads[i];
    return shown;
}

void TMainForm::RefreshPortPanels() {
    // Ports are collected in ascending order, and the loop below visits them in the same order.
    // That is what lets next pair each occupied port with its read: drives on ports 0, 3 and 5 use
    // reads 0, 1 and 2.
    std::vector<int> present;
    for (int port = 0; port < kPorts; ++port)
        if (portTable_[static_cast<std::size_t>(port)].HasDevice()) present.push_back(port);
    const std::vector<PanelRead> reads = ReadPanelsBounded(present);
    bool flashIdWritten = false;
    std::size_t next = 0;
    const bool main = OnMainPage();
    for (int port = 0; port < kPorts; ++port) {
        PortPanel& panel = ports[static_cast<std::size_t>(port)];
        PortEntry& entry = portTable_[static_cast<std::size_t>(port)];
        QFont modeFont = panel.LB_DeviceMode->font();
        modeFont.setPointSize(14);
        panel.LB_DeviceMode->setFont(modeFont);
        panel.CG_Device->setValue(0);
        if (!entry.HasDevice()) {
            DrawEmptyPanel(port);
            continue;
        }
        // The index advances before done is tested. If an unread drive did not use up its entry,
        // the ports after it would show the data of their neighbours.
        const PanelRead& read = reads[next++];
        // A drive that did not answer in time keeps the panel it had: an unread capacity of 0
        // must not turn into "No Card".
        if (!read.done) continue;
        // Only the first drive that answered is written, once per refresh, and the file of the
        // previous refresh is overwritten.
        if (!flashIdWritten) {
            std::ofstream(toolFolder() / "File For Linux Tool" / "FlashID.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(read.flashId.data()), static_cast<std::streamsize>(read.flashId.size()));
            flashIdWritten = true;
        }
        if (system_.ZovMPMode && port < 8) {
            ZovPanel& zov = zovPorts[static_cast<std::size_t>(port)];
            zov.Label_PanelDeviceStatus->setStyleSheet("color: green");
            zov.Label_PanelDeviceStatus->setText("Connected");
            zov.Label_PanelDeviceSN->setText(QString::fromStdString(read.serial));
        }
        std::string caption = PortButtonCaption(read.model, ShownPort(port), read.capacityBytes);
        int mode = read.flashId[flashid::kRunModeAt];
        // Behind a USB bridge a capacity of 0 means no card, and that overrides the mode byte read
        // from the flash id. The caption then gets no bridge suffix.
        if (usbBridgeMode()) {
            if (read.capacityBytes == 0) mode = kModeNoCard;
            else caption += BridgeCaptionSuffix(read.shortName, read.portId);
        } else {
            caption += DriveLetterSuffix(read.shortName);
        }
        entry.mode = static_cast<std::uint8_t>(mode);
        panel.SBT_Device->setText(Shown(caption));
        panel.SBT_Device->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
        // The button and the tick box follow the mask, not the other way round. With a selected
        // mask of 0b1010 on the main page, ports 1 and 3 are shown down.
        const bool down = ((main ? masks_.selected : masks_.single) >> port) & 1;
        panel.SBT_Device->setChecked(down);
        panel.CB_Device->setChecked(down);
        panel.IMG_FormatHdd->setVisible(IsDriveLetterName(read.shortName));
        const ModeLabel label = ModeLabelOf(mode, IsRdtDriveInfo(read.driveInfo));
        const QPalette palette = this->palette();
        panel.LB_DeviceMode->setText(QString::fromStdString(label.text));
        panel.LB_DeviceMode->setStyleSheet(QString("background-color: %1; color: %2")
                                               .arg(ColourOf(label.background, palette).name(),
                                                    ColourOf(label.font, palette).name()));
        modeFont.setPointSize(label.fontSize);
        panel.LB_DeviceMode->setFont(modeFont);
        // The status label is written only when the mode has a text of its own, so a message from
        // an earlier run otherwise stays visible.
        if (!label.statusText.empty()) {
            panel.LB_DeviceStatus->setText(QString::fromStdString(label.statusText));
            panel.LB_DeviceStatus->setStyleSheet("color: red");
        }
        panel.LB_Device->setText(Shown(mode == kModeNoCard ? NoCardIdentityText(ShownPort(port))
                                                            : IdentityText(ShownPort(port), read.revision, read.model, read.serial)));
    }
    PL_Tester->setVisible(hardware_.fixture().FixtureReady());
    PumpMessages();
}

// On the main page a click switches the port's own bit, so port 3 adds or removes 8. On other
// pages a press replaces the single port, and releasing a button leaves masks_.single alone, so
// the redraw presses it again.
void TMainForm::SBT_Device1Click(int port) {
    const bool hasDevice = portTable_[static_cast<std::size_t>(port)].HasDevice();
    const bool down = ports[static_cast<std::size_t>(port)].SBT_Device->isChecked();
    if (OnMainPage()) {
        if (hasDevice && down) masks_.selected |= 1u << port;
        else masks_.selected &= ~(1u << port);
    } else if (hasDevice && down) {
        masks_.single = 1u << port;
    }
    RefreshPortPanels();
}

void TMainForm::CB_Device1MouseUp(int port) {
    PortPanel& panel = ports[static_cast<std::size_t>(port)];
    // Setting the state from code does not count as a click in Qt, so the handler is called
    // directly and the tick box takes the same path as the button.
    panel.SBT_Device->setChecked(panel.CB_Device->isChecked());
    SBT_Device1Click(port);
}

void TMainForm::BTN_InitSystemHddClick() {
    // The refusal comes before anything is cleared, so during a run the panels and the result
    // summaries stay as they are.
    if (RescanRefused()) return;
    stations::TurnFrame frame("rescan");
    if (MpNoResetWithDeferredPorts()) {
        RescanDevices();
    } else {
        // The panels are blanked before the scan, so old identities do not remain on view while
        // the drives are being enumerated. When ports are deferred, only the mapping is renewed
        // and the panels keep their state.
        ResetPortPanels();
        RescanDevices();
        RefreshPortPanels();
    }
    DiskArrayInit();
    (void)settings::ReadSettingSet(toolFolder(), system_, snTable_);
    PortResultSummaries = {};
}

void TMainForm::RescanKeepingResults() {
    // A station's rescan that waited for the run: the ports are mapped anew, but the panels,
    // the result summaries and the report-status dialog keep the run's results, as a rescan
    // inside the run would have left them.
    if (RescanRefused()) return;
    stations::TurnFrame frame("rescan");
    RescanDevices();
    DiskArrayInit();
    (void)settings::ReadSettingSet(toolFolder(), system_, snTable_);
}

void TMainForm::DisableFormBase() { PL_FormBase->setEnabled(false); }
void TMainForm::EnableFormBase() { PL_FormBase->setEnabled(true); }

void TMainForm::PumpMessages() { PumpEvents(); }
// Goes through the power host so that waits in the form and in the power sequences pass on the
// same clock and in the same steps.
void TMainForm::WaitWithMessages(std::uint32_t ms) { powerHost_->Wait(ms); }

// ---------------------------------------------------------------------------------------------
// Power

void TMainForm::BTN_PowerOffClick() {
    // Cutting the power during a run or a panel read would take the drives away from the threads
    // that are using them.
    if (RescanRefused()) return;
    stations::TurnFrame frame("power");
    if (usbBridgeMode()) USBBridgeTesterPowerOff();
    else FullTesterPowerOff();
}

void TMainForm::BTN_PowerOnClick() {
    if (RescanRefused()) return;
    stations::TurnFrame frame("power");
    if (usbBridgeMode()) USBBridgeTesterPowerOn();
    else NoTimerMethodFullTesterPowerOn();
}

void TMainForm::NoTimerMethodFullTesterPowerOn() {
    const int budget = PowerOnBudgetSeconds(system_.PowerOnTimeOut);
    // The controls are locked before the first wait, because the pumped queue would otherwise let
    // a second click start the sequence again inside itself.
    BTN_PowerOn->setEnabled(false);
    Button_PowerOnRDTPage->setEnabled(false);
    DisableFormBase();
    LB_Status1->setText("wait Tester power on!!");
    PumpMessages();
    FixturePowerOnWaits(*powerHost_, budget);
    BTN_InitSystemHddClick();
    LB_Status1->setText("power on complete!!");
    LB_Status2->setText("");
    // Power off and Start come back only after the new scan. The power-on buttons are not enabled
    // here; a power-off does that.
    BTN_PowerOff->setEnabled(true);
    BTN_MultiDeviceStart2->setEnabled(true);
    Button_PowerOffRDTPage->setEnabled(true);
    EnableFormBase();
    PumpMessages();
    TM_ClearStatus->start();
}

// Without a ready fixture there is nothing to switch, and the method leaves before it has disabled
// any control.
void TMainForm::FullTesterPowerOff() {
    if (!hardware_.fixture().FixtureReady()) return;
    BTN_PowerOff->setEnabled(false);
    Button_PowerOffRDTPage->setEnabled(false);
    BTN_MultiDeviceStart2->setEnabled(false);
    DisableFormBase();
    LB_Status1->setText("wait Tester power off");
    PumpMessages();
    FixturePowerOffSteps(*powerHost_, false);
    RescanDevices();
    PumpMessages();
    EnableFormBase();
    if (!MpNoResetWithDeferredPorts()) RefreshPortPanels();
    LB_Status1->setText("power off complete!!");
    // The power-on buttons are enabled only after this pause, so the slots cannot be switched on
    // again from them right after going off.
    WaitWithMessages(2500);
    TM_ClearStatus->start();
    Button_PowerOnRDTPage->setEnabled(true);
    BTN_PowerOn->setEnabled(true);
}

void TMainForm::StopFixturePowerOn() {
    (void)hardware_.SetAllSlotLeds();
    ui::TesterPowerOn(*powerHost_);
    LB_Status1->setText("Driver restore");
    PumpMessages();
    (void)hardware_.fixture().FixtureRescanRestore();
    {
        platform::TimelineWait wait("Stop: 500 ms after the NVMe drivers are resumed (ResumeNvmeDriverAll)");
        ResumeNvmeDriverAll(500);
    }
    (void)hardware_.fixture().FixtureUpdateDevices();
    LB_Status1->setText("Rescan target device");
    PumpMessages();
    // The system's device tree is renewed first and given 500 ms, and only then are the drives
    // enumerated and mapped to ports.
    powerHost_->RescanDeviceTree();
    {
        platform::TimelineWait wait("Stop: 500 ms after the device tree is re-enumerated");
        WaitWithMessages(500);
    }
    RescanDevices();
    RefreshPortPanels();
    PL_Device->setEnabled(true);
}

void TMainForm::TesterPowerOff() {
    // The ui:: prefix below selects the free function with the same name. Without it the compiler
    // would find this member, which takes no arguments.
    stations::TurnFrame frame("power");
    // The slots alone are not enough on a fixture: its links keep the drives on the bus.
    if (hardware_.fixture().FixtureReady()) ui::TesterPowerOff(*powerHost_);
    else hardware_.PowerOffAllSlots();
}

void TMainForm::TesterPowerOffNoUpdateDeviceList() {
    // After an RDT read: the slots go off and the port table follows, but the panels keep what
    // the read showed.
    if (!hardware_.fixture().FixtureReady()) return;
    BTN_PowerOff->setEnabled(false);
    BTN_MultiDeviceStart2->setEnabled(false);
    DisableFormBase();
    LB_Status1->setText("wait Tester power off");
    PumpMessages();
    FixturePowerOffSteps(*powerHost_, true);
    RescanDevices();
    PumpMessages();
    EnableFormBase();
    LB_Status1->setText("power off complete!!");
    WaitWithMessages(1500);
    BTN_PowerOn->setEnabled(true);
    TM_ClearStatus->start();
}

void TMainForm::PowerOnOneSlot582Tester() {
    Button_PowerOnOneSlot582->setEnabled(false);
    hardware_.PowerOnOneSlotBoards();
    // The drives get this time after their power returns before the driver is resumed.
    WaitWithMessages(5500);
    Button_PowerOnOneSlot582->setEnabled(true);
    // The drives come back under a stopped driver until it is resumed.
    Button_ResumeNVMe->setEnabled(false);
    ResumeNvmeDriverAll(500);
    Button_ResumeNVMe->setEnabled(true);
}

void TMainForm::PowerOffOneSlot582Tester() {
    // The driver lets go of the drives before their power goes.
    Button_StopNVMeDriver->setEnabled(false);
    StopNvmeDriverAll();
    Button_StopNVMeDriver->setEnabled(true);
    Button_PowerOffOneSlot582->setEnabled(false);
    hardware_.PowerOffOneSlotBoards();
    Button_PowerOffOneSlot582->setEnabled(true);
}

// Disabling PL_Device has a second effect: PC_MainChange tests it and does not read the drives
// when the page changes while their power is off. The methods that bring the power back enable it
// again.
void TMainForm::ResetDeviceButtons() {
    PL_Device->setEnabled(false);
    for (auto& panel : ports) {
        panel.SBT_Device->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32, QIcon::Disabled));
        panel.SBT_Device->setChecked(false);
    }
}

void TMainForm::USBBridgeTesterPowerOff() {
    BTN_PowerOff->setEnabled(false);
    Button_PowerOffRDTPage->setEnabled(false);
    BTN_MultiDeviceStart2->setEnabled(false);
    DisableFormBase();
    LB_Status1->setText("wait Tester power off");
    ResetDeviceButtons();
    // Only attached objects with the bridge kind flag are switched. The method does not scan
    // afterwards, so portTable_ and masks_ keep the result of the last scan.
    for (auto& object : NvmeDevices())
        if (object.IsAttached() && (object.GetDeviceKindFlags() & kKindBridgeBuffer)) object.BridgePowerOff(false, 1);
    WaitWithMessages(1000);
    if (!MpNoResetWithDeferredPorts()) ResetPortPanels();
    PumpMessages();
    EnableFormBase();
    LB_Status1->setText("power off complete!!");
    BTN_PowerOn->setEnabled(true);
    Button_PowerOnRDTPage->setEnabled(true);
    TM_ClearStatus->start();
}

void TMainForm::USBBridgeTesterPowerOn() {
    BTN_PowerOn->setEnabled(false);
    LB_Status1->setText("Start Tester power on");
    // Marks the slots as restored, so that FormClose does not power them on again for the same
    // run.
    SlotsRestored = true;
    SlotsOffAfterRun = false;
    LB_Status1->setText("Wait tester power on");
    if (!MpNoResetWithDeferredPorts()) ResetPortPanels();
    for (auto& object : NvmeDevices())
        if (object.IsAttached() && (object.GetDeviceKindFlags() & kKindBridgeBuffer)) object.BridgePowerOn(1);
    // The wait depends on the configured delay and on whether a scan has seen bridge port ids
    // since the last reset.
    WaitWithMessages(BridgePowerOnWaitMs(system_.BridgePowerOnDelay, bridgePortIdsSeen_));
    LB_Status1->setText("Rescan target device");
    PumpMessages();
    // The bus is rescanned and given 500 ms before RescanDevices, which only maps what the
    // enumeration finds at that moment.
    hardware_.KestrupRescan();
    WaitWithMessages(500);
    RescanDevices();
    if (!MpNoResetWithDeferredPorts()) RefreshPortPanels();
    PL_Device->setEnabled(true);
    LB_Status1->setText("");
    PumpMessages();
    BTN_PowerOn->show();
    BTN_PowerOff->show();
    BTN_PowerOff->setEnabled(true);
    GroupBox_PCIeTesterPower->show();
    BTN_MultiDeviceStart2->show();
    BTN_MultiDeviceStart2->setEnabled(true);
    BTN_FixPort->setVisible(system_.FixPortEnable != 0);
    Button_FFU->setVisible(system_.ShowFFU != 0);
    EnableFormBase();
}

void TMainForm::Button_OneSlot582PowerOnClick() {
    if (RescanRefused()) return;
    // The earlier detection is forgotten first, so a tester that has since been unplugged does not
    // remain listed as present.
    oneSlotTestersPresent_ = false;
    hardware_.ClearPowerBoards();
    LB_Status1->setText("wait Tester power on!!");
    PumpMessages();
    if (hardware_.DetectOneSlotTesters()) {
        oneSlotTestersPresent_ = true;
        Button_OneSlot582PowerOn->setEnabled(false);
        PowerOnOneSlot582Tester();
        // The bridge property is changed before the scan that follows, so the drives are
        // enumerated after the change.
        hardware_.KestrupChangeBridgeProperty(hardware_.fixture().GetFixtureSlotCount(0));
        BTN_InitSystemHddClick();
        Button_OneSlot582PowerOff->setEnabled(true);
        BTN_MultiDeviceStart2->setEnabled(true);
        LB_Status1->setText("");
    } else {
        LB_Status1->setText("");
        MsgError("Cannot find 1 slot tester 582");
    }
}

void TMainForm::Button_OneSlot582PowerOffClick() {
    if (RescanRefused()) return;
    LB_Status1->setText("wait Tester power off");
    PumpMessages();
    BTN_MultiDeviceStart2->setEnabled(false);
    Button_OneSlot582PowerOff->setEnabled(false);
    PowerOffOneSlot582Tester();
    ResetPortPanels();
    Button_OneSlot582PowerOn->setEnabled(true);
    LB_Status1->setText("");
}

// ---------------------------------------------------------------------------------------------
// Port ids, Start, pages

void TMainForm::BTN_FixPortClick() {
    if (RescanRefused()) return;
    // The flag covers exactly this one scan. BTN_InitSystemHddClick at the end runs with it
    // cleared, so the ports are then mapped from the new file if fixed ports are enabled.
    fixingUsbPorts_ = true;
    RescanDevices();
    fixingUsbPorts_ = false;
    const fs::path file = FixedUsbPortFile();
    // The file is created empty when it is missing. If even that fails, the method ends without
    // recording anything.
    if (!fs::exists(file)) {
        std::ofstream created(file);
        if (!created) return;
    }
    platform::IniFile ini(file);
    // The keys already in the file are loaded first and handed to RecordFixedPorts together with
    // the number of present ports. Keys that are still empty afterwards are not written.
    std::array<std::string, kPorts> keys;
    for (int j = 0; j < kPorts; ++j) keys[static_cast<std::size_t>(j)] = ini.ReadString("INITIAL", "PORTINDEX" + std::to_string(j), "");
    RecordFixedPorts(hardware_.scanned(), CountBits32(masks_.present, true), keys);
    ini.BeginUpdate();
    for (int j = 0; j < kPorts; ++j)
        if (!keys[static_cast<std::size_t>(j)].empty())
            (void)ini.WriteString("INITIAL", "PORTINDEX" + std::to_string(j), keys[static_cast<std::size_t>(j)]);
    (void)ini.EndUpdate();
    BTN_InitSystemHddClick();
}

// Writes the tester code into bits 16 to 23 of each bridge's port id. The code must fit in one
// byte, or it would spill into the top byte, which marks the id as valid here.
void TMainForm::BTN_SetTester1Click(int testerCode) {
    if (!usbBridgeMode() || !bridgePortIdsSeen_) return;
    int recoded = 0;
    int previousCode = -1;
    for (auto& object : NvmeDevices()) {
        if (!object.IsAttached()) continue;
        const std::uint32_t id = PortLocationIdOf(object);
        const int code = static_cast<int>((id >> 16) & 0xFF);
        // Skips ids whose top byte is not 0x80 and those that already carry a tester code from
        // 0xA5 to 0xA7.
        if ((id >> 24) != 0x80 || (code >= 0xA5 && code <= 0xA7)) continue;
        // Only the first run of bridges with equal codes is changed. With codes 0x12, 0x12 and
        // 0x13, the first two are recoded and the loop ends at the third.
        if (previousCode >= 0 && code != previousCode) break;
        previousCode = code;
        // The mask clears the old code and keeps the rest: 0x80120034 with tester code 0xA5
        // becomes 0x80A50034.
        if (object.SetBridgePortId((id & 0xFF00FFFFu) | static_cast<std::uint32_t>(testerCode) << 16)) ++recoded;
    }
    // The number shown counts from 1, so code 0xA5 is reported as Tester1. Nothing is shown when
    // no bridge accepted a new id.
    if (recoded > 0) MsgFinish("Set Tester" + std::to_string(testerCode - 0xA4) + " Info Finish!");
}

void TMainForm::BTN_USBTesterClearClick() {
    if (!usbBridgeMode() || !bridgePortIdsSeen_) return;
    int cleared = 0;
    for (auto& object : NvmeDevices()) {
        if (!object.IsAttached()) continue;
        const std::uint32_t id = PortLocationIdOf(object);
        // The tests run from left to right, so only ids that carry a tester code are written.
        // Clearing sets the code byte to 0, as in 0x80A50034 to 0x80000034; it does not bring back
        // the code that was there before.
        if ((id >> 24) == 0x80 && IsTesterCodedId(id) && object.SetBridgePortId(id & 0xFF00FFFFu)) ++cleared;
    }
    if (cleared > 0) MsgFinish("Clear Tester Info Finish!");
}

void TMainForm::BTN_MultiDeviceStart2Click() { StartPorts(masks_.selected); }

bool TMainForm::StartPorts(std::uint32_t mask, RunKind kind) {
    // An empty selection refuses the start even when the caller passes ports in mask. The barcode
    // step comes next and can still refuse before the run engine is asked.
    if (masks_.selected == 0 || mask == 0) return false;
    stations::TurnFrame frame("start");
    if (!stations_->BarcodeStepBeforeStart(kind)) return false;
    if (runs_.StartRun(mask, kind)) return true;
    // The engine has said why (a box, or the debugger text of a refused Start).
    DebuggerText("[FabTool]:Start began no run");
    return false;
}

void TMainForm::Button_FFUClick() {
    // The request is set only for the duration of the Start call, so whatever depends on it has to
    // read it before StartRun returns.
    FfuRunRequested = true;
    // The special runs are cleared in memory only (System.ini keeps the station's choice), and
    // their boxes show it: the next Start runs what the operator sees ticked.
    system_.DoClearSmart = 0;
    system_.DoEraseSysBlock = 0;
    system_.DoDumpSysBlock = 0;
    for (QCheckBox* box : {CheckBox_ClearSmart, CheckBox_EraseSysBlock, CB_DumpSystemBlock})
        if (box) box->setChecked(false);
    BTN_MultiDeviceStart2Click();
    FfuRunRequested = false;
}

void TMainForm::ShowDeviceInformationByTSBDevice(int port) {
    // The range is tested before the table is indexed, and the device test ensures that the entry
    // leads to a real controller object.
    if (port < 0 || port >= kPorts || !portTable_[static_cast<std::size_t>(port)].HasDevice()) return;
    // A station without the companion program gets nothing from the button.
    const fs::path program = toolFolder() / "LmScope" / "Lumascopes_4810.exe";
    if (!fs::exists(program)) return;
    VX4810QT& device = NvmeDevices()[static_cast<std::size_t>(portTable_[static_cast<std::size_t>(port)].device)];
    platform::IniFile cfg(program.parent_path() / "AP_Setting.cfg");
    cfg.BeginUpdate();
    (void)cfg.WriteInteger("Setting", "MPMode", 1);
    (void)cfg.WriteString("Setting", "Device", device.GetShortName());
    (void)cfg.WriteInteger("Setting", "SheetCnt", 7);
    (void)cfg.WriteString("Setting", "ActiveSheet", "SSD Info");
    // The order of the names gives the key numbers, SheetName_0 to SheetName_6. The list, the loop
    // bound and the SheetCnt value of 7 have to be changed together.
    const char* sheets[] = {"Read Flash ID", "ID Table Controller", "ID Table Namespace", "Mark Bad Info",
                            "Flash Diagnosis", "Card Info", "SSD Info"};
    for (int i = 0; i < 7; ++i) (void)cfg.WriteString("Setting", "SheetName_" + std::to_string(i), sheets[i]);
    (void)cfg.EndUpdate();
    PumpMessages();
    platform::ProcessOptions options;
    // The program is started in its own folder, which is also where the settings file was just
    // written.
    options.workingDirectory = program.parent_path().string();
    // The program knows itself by the name it was always started with, not by its file.
    options.programPath = program.string();
    (void)platform::RunProgram({"lumascope.exe", "", ""}, options);
}

void TMainForm::PC_MainChange() {
    // The controls follow the page in any state, even during a run. Only the reading of the drives
    // further down depends on the state.
    ApplyPageControls();
    RefreshActivePage();
    // The slots still wait for their power after an RDT read, so the panels are left with what
    // that read showed.
    if (RdtPowerOnPending) return;
    if (PL_Device->isEnabled() && !runs_.RunActive()) {
        SetPortButtonGroups();
        RefreshPortPanels();
    }
}

void TMainForm::ApplyPageControls() {
    // The page-dependent controls are all hidden first, and each page then shows its own. A page
    // without a branch below keeps them hidden, so a control added here must also be shown where
    // it belongs.
    for (QWidget* w : {static_cast<QWidget*>(CB_EnableLog), static_cast<QWidget*>(CB_DoNotPowerOff),
                       static_cast<QWidget*>(Button_ShowBarcodeInput), static_cast<QWidget*>(CheckBox_RepeatMP),
                       static_cast<QWidget*>(CheckBox_ClearSmart), static_cast<QWidget*>(CheckBox_SupportInboxDiver),
                       static_cast<QWidget*>(CheckBox_EraseSysBlock), static_cast<QWidget*>(CheckBox_OnlyCheckIfSameGrade),
                       static_cast<QWidget*>(Edit_InitialCardTime), static_cast<QWidget*>(PL_Tester),
                       static_cast<QWidget*>(CB_MpNoResetCPU)})
        w->hide();
    QWidget* page = PC_Main->currentWidget();
    auto showRunBoxes = [this] {
        CB_DoNotPowerOff->setVisible(system_.ShowDoNotPowerOff != 0);
        Button_ShowBarcodeInput->setVisible(system_.ENABLEBARCODE || system_.AutoBarCode);
        CheckBox_RepeatMP->setVisible(system_.ShowRepeatMP != 0);
    };
    auto showSpecialBoxes = [this] {
        CheckBox_ClearSmart->setVisible(system_.ENABLECLEARSMARTFEATURE != 0);
        CheckBox_SupportInboxDiver->setVisible(system_.ShowUseInboxDriver != 0);
        CheckBox_EraseSysBlock->setVisible(system_.ShowEraseSystemBlock != 0);
        CheckBox_OnlyCheckIfSameGrade->setVisible(system_.ShowOnlyCheckB1xMix != 0);
    };
    if (page == TS_MultiDevice) {
        PL_Tester->setVisible(hardware_.fixture().FixtureReady());
        CB_EnableLog->show();
        Edit_InitialCardTime->show();
        showRunBoxes();
        if (system_.ReadRDTThenPowerOff && !AllPortDetailMode) {
            // While the power-on is pending, neither Start nor power off may be used. Otherwise
            // both come back when a port is selected, power off only if there is something to
            // switch or it is forced.
            if (RdtPowerOnPending) {
                BTN_MultiDeviceStart2->setEnabled(false);
                BTN_PowerOff->setEnabled(false);
            } else if (masks_.selected != 0) {
                BTN_MultiDeviceStart2->setEnabled(true);
                if (hardware_.fixture().FixtureReady() || system_.ForceShowPowerOnOff || usbBridgeMode())
                    BTN_PowerOff->setEnabled(true);
            }
        }
        showSpecialBoxes();
        CB_MpNoResetCPU->setVisible(system_.MpNoResetCPU != 0);
    } else if (page == TS_FenwaZov) {
        CB_EnableLog->show();
        showRunBoxes();
        showSpecialBoxes();
    }
}

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Both Shift and Control have to be held; other modifiers pressed along with them make no
    // difference.
    if (!(modifiers & Qt::ShiftModifier) || !(modifiers & Qt::ControlModifier)) return;
    if (key == Qt::Key_D) {
        // The current width decides the direction: up to 1192 the window widens to 1330, and
        // anything wider, 1250 for example, goes back to 1192.
        const int width = this->width() < kClientWidth + 1 ? kDebugClientWidth : kClientWidth;
        // Hidden before the narrowing: while it shows, the group holds the window wider.
        GroupBox_TesterDebugSection->setVisible(width == kDebugClientWidth);
        // The column's own layout request comes first, then the form's minimum is worked out anew.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layout()) {
            layout()->invalidate();
            layout()->activate();
        }
        resize(width, height());
    } else if (key == Qt::Key_M) {
        IdTablePage->ShowGetMpInfoButton();
    }
}

void TMainForm::UpdatePassFailCount() {
    LB_Status_PassFailCount->setText("");
    LB_Status_PassFailCount->setText(
        QString::asprintf("Total Test:%d     Pass:%d     Fail:%d", TestCount, PassCount, FailCount));
    PumpMessages();
}

void TMainForm::MI_ErrorCodeDefineClick() {
    const QRect frame = geometry();
    // Centred over the window's client area: with the window at 100 and 1192 wide, a dialog 600
    // wide is placed at 100 + 592 / 2 = 396.
    FM_ErrorCodeDefine->move(frame.left() + (frame.width() - FM_ErrorCodeDefine->width()) / 2,
                             frame.top() + (frame.height() - FM_ErrorCodeDefine->height()) / 2);
    FM_ErrorCodeDefine->exec();
}

void TMainForm::MI_AboutClick() {
    // The position and the title are refreshed before each showing, since the window may have
    // moved or changed its caption since the last one.
    FM_About->FormShow();
    FM_About->exec();
}

// ---------------------------------------------------------------------------------------------
// RunReporter

void TMainForm::ShowProgress(int port, int percent, std::string_view text) {
    if (port < 0 || port >= kPorts) return;
    // Called from a worker thread, the lambda is queued and runs later on the window's thread. The
    // text is copied into it because the caller's view may be gone by then.
    QMetaObject::invokeMethod(this, [this, port, percent, t = std::string(text)] {
        ports[static_cast<std::size_t>(port)].CG_Device->setValue(percent);
        ports[static_cast<std::size_t>(port)].LB_DeviceStatus->setText(QString::fromStdString(t));
    });
}

void TMainForm::ShowStepStatus(int port, std::string_view text, int percent, engine::StepKind kind) {
    if (port < 0 || port >= kPorts) return;
    QMetaObject::invokeMethod(this, [this, port, percent, kind, t = std::string(text)] {
        auto& panel = ports[static_cast<std::size_t>(port)];
        panel.CG_Device->setValue(percent);
        panel.LB_DeviceStatus->setText(QString::fromStdString(t));
        // Any kind other than Pass is drawn in red.
        panel.LB_DeviceStatus->setStyleSheet(kind == engine::StepKind::Pass ? "color: green" : "color: red");
    });
}

// The reporter interface asks for this method, but this form draws nothing for a light.
void TMainForm::SetPortLight(int, engine::PortLight) {}

platform::MessageAnswer TMainForm::ShowMessage(const platform::MessageRequest& request) {
    // The request is passed on to the program's message service, and its answer goes back to the
    // caller.
    return platform::ShowMessage(request);
}

void TMainForm::ShowFinalResult(int port, std::string_view text) {
    if (port < 0 || port >= kPorts) return;
    QMetaObject::invokeMethod(this, [this, port, t = std::string(text)] {
        // Only the text is changed, so the colour set by the last ShowStepStatus remains.
        ports[static_cast<std::size_t>(port)].LB_DeviceStatus->setText(QString::fromStdString(t));
    });
}

void TMainForm::ShowDriveCountMismatch(std::string_view caption) {
    QMetaObject::invokeMethod(this, [this, t = std::string(caption)] { LB_Status2->setText(QString::fromStdString(t)); });
}

// Touches no widget and therefore needs no hand-over to the window's thread.
void TMainForm::DebuggerText(std::string_view text) { platform::DebugOutput(text); }

// ---------------------------------------------------------------------------------------------
// About

TFM_About::TFM_About(QWidget* mainForm) : QDialog(mainForm), mainForm_(mainForm) {
    setObjectName("FM_About");
    setWindowTitle("About");
    // The layout and the widgets have the dialog as their parent, so they are deleted along with
    // it.
    auto* layout = new QVBoxLayout(this);
    LB_Title = new QLabel(this);
    LB_Title->setObjectName("LB_Title");
    LB_Version = new QLabel(" V1.0.0", this);
    LB_Version->setObjectName("LB_Version");
    layout->addWidget(LB_Title);
    layout->addWidget(LB_Version);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BTN_OK");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
    resize(360, 140);
}

void TFM_About::FormShow() {
    // The frame geometry includes the title bar and borders, so the dialog is centred over the
    // whole visible window.
    const QRect owner = mainForm_->frameGeometry();
    move(CentreOver(owner.left(), owner.width(), width()), CentreOver(owner.top(), owner.height(), height()));
    // The title is copied at each showing because the constructor runs before the main window has
    // its final caption.
    LB_Title->setText(mainForm_->windowTitle());
}

}  // namespace fabtool::ui
