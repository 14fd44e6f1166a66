#pragma once
// The main window: the page control with its pages, the twelve port panels, the run options
// and status line below them, and the power and debug controls. Placement, texts and power
// sequences are plain code (PortTable, PortPanelText, PowerSequences, StartupRules); this form
// holds the controls, calls those in the design's order and keeps the process-wide state that
// the design gives the main unit.
#include <QDialog>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PortResultSummary.h"
#include "PortTable.h"
#include "PowerSequences.h"
#include "RunController.h"
#include "RdtTexts.h"
#include "RunReporter.h"
#include "SecurityWarningBlink.h"
#include "SettingSet.h"
#include "StartupRules.h"
#include "SystemIni.h"
#include "TestLibrary.h"
#include "TestProcedureStruct.h"
#include "platform/NamedMutex.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QAction;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace fabtool {
class TS_RDT;
class TS_8PortRdtInfo;
class RdtPortTables;
class TFM_ReportStatus;
class TFM_BadInfo;
class TFM_ErrorCodeDefine;
class TFM_MPFinishPopChangeDevice;
class TFM_DieBadInfo;
class LightSwitchPageModel;
}  // namespace fabtool
namespace fabtool::stations {
class TFM_BarcodeQiv;
}  // namespace fabtool::stations
namespace fabtool::idtable {
class IdTablePage;
class IdTablePorts;
class TFM_DisplayAllFlashID;
class TFM_DeviceInfomation;
}  // namespace fabtool::idtable
namespace fabtool::ui::parameter {
class TFM_ParameterPage;
class RunActivity;
}  // namespace fabtool::ui::parameter
namespace fabtool::lightswitch {
class TFM_LightSwitchEditor;
class LightSwitchPage;
}

namespace fabtool::ui {

class StationHardware;
class FormStations;

struct PortPanel {
    QFrame* PL_Device = nullptr;
    QToolButton* SBT_Device = nullptr;
    QCheckBox* CB_Device = nullptr;
    QLabel* LB_Device = nullptr;
    QLabel* LB_DeviceStatus = nullptr;
    QLabel* LB_DeviceMode = nullptr;
    QProgressBar* CG_Device = nullptr;
    QLabel* IMG_FormatHdd = nullptr;
    QToolButton* TSB_DeviceInformation = nullptr;
};

struct ZovPanel {
    QFrame* Panel_Port = nullptr;
    QLabel* Label_PanelDeviceStatus = nullptr;
    QLabel* Label_PanelDeviceSN = nullptr;
};

class TFM_About;

class TMainForm : public QWidget, public engine::RunReporter {
    Q_OBJECT
public:
    // args: the command line without the program's name.
    TMainForm(StationHardware& hardware, RunController& runs, std::vector<std::string> args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The command line asked to end before any form is shown (the message was given).
    bool EndRequested() const { return endRequested_; }
    bool LibraryLoadFailed() const { return libraryLoadFailed_; }

    // ---- the design's controls ----
    QMenuBar* MM_Main = nullptr;
    QAction* MI_About = nullptr;
    QAction* MI_Version = nullptr;
    QAction* MI_ErrorCodeDefine = nullptr;
    QFrame* PL_FormBase = nullptr;
    QTabWidget* PC_Main = nullptr;
    QWidget* TS_MultiDevice = nullptr;
    QWidget* TS_Parameter = nullptr;
    QWidget* TS_LightSwitch = nullptr;
    QWidget* TS_RDT = nullptr;
    QWidget* TS_IDTable = nullptr;
    QWidget* TS_FenwaZov = nullptr;
    QWidget* TS_8PortRdtInfo = nullptr;
    QFrame* PL_Device = nullptr;
    std::array<PortPanel, kPorts> ports{};
    std::array<ZovPanel, 8> zovPorts{};

    QLabel* Label_ConfigList = nullptr;
    QComboBox* CMB_ConfigList = nullptr;
    QPushButton* BTN_MultiDeviceStart2 = nullptr;
    QPushButton* BTN_Stop = nullptr;
    QPushButton* BTN_Restart = nullptr;
    QPushButton* BTN_InitSystemHdd = nullptr;
    QToolButton* SBT_ScanDevice = nullptr;
    QPushButton* Button_FFU = nullptr;
    QPushButton* BTN_FixPort = nullptr;
    QPushButton* Button_ShowBarcodeInput = nullptr;
    QPushButton* Button_ZovRestart = nullptr;
    QPushButton* Button_ZovStop = nullptr;
    QCheckBox* CB_EnableLog = nullptr;
    QCheckBox* CB_DoNotPowerOff = nullptr;
    QCheckBox* CheckBox_RepeatMP = nullptr;
    QCheckBox* CheckBox_ClearSmart = nullptr;
    QCheckBox* CheckBox_SupportInboxDiver = nullptr;
    QCheckBox* CheckBox_EraseSysBlock = nullptr;
    QCheckBox* CheckBox_OnlyCheckIfSameGrade = nullptr;
    QCheckBox* CB_DumpSystemBlock = nullptr;
    QCheckBox* CB_EraseWholeCard = nullptr;  // the next run erases the whole card
    QLabel* LB_WarningSecurityKeyProgram = nullptr;
    QTimer* TM_WarningTimer = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* CB_MpNoResetCPU = nullptr;
    QLineEdit* Edit_InitialCardTime = nullptr;
    QLabel* PL_Tester = nullptr;
    QLabel* Label_DoNotCheckB1xMix = nullptr;
    QGroupBox* GroupBox_TCPIP = nullptr;
    // The customer station log's station name and folder (shown with [FUNCTION] EnabledPemuLog);
    // the folder is the button's hint.
    QGroupBox* GB_PemuStation = nullptr;
    QLineEdit* EDT_PemuStation = nullptr;
    QPushButton* BTN_PemuStationLogPath = nullptr;
    // "BETA": the flash database is not a released one (its version is not 1).
    QLabel* Label_Beta = nullptr;
    // Replaces the "Select Log Path" folder dialog (tests); nothing: cancelled.
    std::function<std::optional<std::string>()> askPemuLogFolder;

    QGroupBox* GroupBox_PCIeTesterPower = nullptr;
    QPushButton* BTN_PowerOn = nullptr;
    QPushButton* BTN_PowerOff = nullptr;
    QGroupBox* GroupBox_PCIeTesterPowerRDTPage = nullptr;
    QPushButton* Button_PowerOnRDTPage = nullptr;
    QPushButton* Button_PowerOffRDTPage = nullptr;
    QPushButton* BTN_8PortReadRdt = nullptr;
    QPushButton* Button_GetMPInfo = nullptr;
    QGroupBox* GroupBox_OneSlotPower = nullptr;
    QPushButton* Button_OneSlot582PowerOn = nullptr;
    QPushButton* Button_OneSlot582PowerOff = nullptr;

    QGroupBox* GroupBox_TesterDebugSection = nullptr;
    QPushButton* BTN_DbgPowerOn = nullptr;
    QPushButton* BTN_DbgPowerOff = nullptr;
    QPushButton* BTN_cmdHwRescan = nullptr;
    QPushButton* BTN_cmdHwUpdate = nullptr;
    QPushButton* BTN_cmdDiskUpdate = nullptr;
    QPushButton* BTN_UpdatePci = nullptr;
    QPushButton* BTN_RestorePci = nullptr;
    QPushButton* BTN_StopNvmeDrv = nullptr;
    QPushButton* BTN_ResumeNvmeDrv = nullptr;
    QPushButton* Button_GetMPS = nullptr;
    QLabel* Label_MPS = nullptr;
    QGroupBox* GroupBox_OneSlot582Tester = nullptr;
    QPushButton* Button_StopNVMeDriver = nullptr;
    QPushButton* Button_PowerOffOneSlot582 = nullptr;
    QPushButton* Button_PowerOnOneSlot582 = nullptr;
    QPushButton* Button_ResumeNVMe = nullptr;
    QPushButton* Button_TestTester = nullptr;
    QPushButton* Button_TestRDTPowerOnOff = nullptr;
    QCheckBox* CheckBox_StopTestTester = nullptr;

    QFrame* PL_TesterSet = nullptr;
    QPushButton* BTN_SetTester1 = nullptr;
    QPushButton* BTN_SetTester2 = nullptr;
    QPushButton* BTN_SetTester3 = nullptr;
    QPushButton* BTN_USBTesterClear = nullptr;
    QPushButton* BTN_TesterSetClose = nullptr;

    QFrame* SB_Status = nullptr;
    QFrame* PL_Status1 = nullptr;
    QFrame* PL_Status2 = nullptr;
    QFrame* PL_Status3 = nullptr;
    QLabel* LB_Status1 = nullptr;
    QLabel* LB_Status2 = nullptr;
    QLabel* LB_Status_TesterType = nullptr;
    QLabel* LB_Status_PassFailCount = nullptr;

    QTimer* TM_SystemInit = nullptr;
    QTimer* TM_ClearStatus = nullptr;
    QTimer* TM_DeviceChangeDialog = nullptr;
    // The run timers, created and driven by the run engine.
    QTimer* TM_WaitInitializeCardFinish = nullptr;
    QTimer* TM_InitialCardSpendTime = nullptr;

    QWidget* FM_ThermalThrottlingSet = nullptr;
    QWidget* FM_BrisvelTcpIp = nullptr;
    TFM_About* FM_About = nullptr;

    // ---- the pages' own widgets and the forms made at start-up (TMainFormPages.cpp) ----
    parameter::TFM_ParameterPage* ParameterPage = nullptr;
    QTreeWidget* ListView_LightSwitch = nullptr;
    QPushButton* Button_LightSwitchEditConfig = nullptr;
    QPushButton* Button_LightSwitchSave = nullptr;
    QPushButton* Button_LightSwitchSaveConfigAs = nullptr;
    QComboBox* ComboBox_RDTDiskIndex = nullptr;
    QPushButton* Button_ShowRDTResult = nullptr;
    QPushButton* Button_SaveRDTResult = nullptr;
    QCheckBox* CheckBox_RDTResultSaveAll = nullptr;
    QPushButton* Button_OneButtonRDTResult = nullptr;
    fabtool::TS_RDT* RdtView = nullptr;
    fabtool::TS_8PortRdtInfo* EightPortRdtPage = nullptr;
    idtable::IdTablePage* IdTablePage = nullptr;
    TFM_ReportStatus* FM_ReportStatus = nullptr;
    TFM_BadInfo* FM_BadInfo = nullptr;
    TFM_ErrorCodeDefine* FM_ErrorCodeDefine = nullptr;
    TFM_MPFinishPopChangeDevice* FM_MPFinishPopChangeDevice = nullptr;
    TFM_DieBadInfo* FM_DieBadInfo = nullptr;
    // The customer variant's barcode form: made at start, shown and read by nothing.
    stations::TFM_BarcodeQiv* FM_BarcodeQiv = nullptr;
    idtable::TFM_DisplayAllFlashID* FM_DisplayAllFlashID = nullptr;
    idtable::TFM_DeviceInfomation* FM_DeviceInfomation = nullptr;
    lightswitch::TFM_LightSwitchEditor* FM_LightSwitchEditor = nullptr;
    // The LightSwitch(CID) page's widgets; the list and buttons above are its members.
    lightswitch::LightSwitchPage* LightSwitchPageView = nullptr;
    // "LightSwitch Edit" on the Parameter page, beside the flash list.
    QPushButton* BTN_LsEditor = nullptr;

    // One row per port, filled by the run's end; the report-status dialog reads it and Init
    // System HDD clears it.
    engine::PortResultSummaryTable PortResultSummaries{};
    RdtPortTables& rdtTables() { return *rdtTables_; }

    void RefreshRdtPage();
    // fromEightPortPage: the 8-port page's Read RDT asked (all-port detail).
    void Button_ShowRDTResultClick(bool fromEightPortPage = false);
    void ComboBox_RDTDiskIndexChange();
    void Button_SaveRDTResultClick();
    void Button_PowerOnRDTPageClick();
    void Button_PowerOffRDTPageClick();
    void BTN_8PortRdtScanClick();
    void BTN_ClearSmartClick();
    // The direct library read of the selected port (the RDT-read way off).
    void ShowRdtResult();
    // The port's copy in the RDT tables, as the last RDT-read run left it.
    void ShowPortRdtResult(int port);
    // Every listed port, last to first: selected, shown and saved as its page report.
    void SaveUIResultOfRDTResultToTxt();
    void Button_OneButtonRDTResultClick();
    // The form's part of the end of an RDT-read run (the run engine calls it once the tables are
    // filled and the power step is done).
    void ReadRdtRunFinished();
    // What the RDT page shows now; its page report is written from this.
    const RdtPageView& ShownRdtPage() const { return rdtShown_; }
    bool OneButtonRdtMode = false;
    void LoadLightSwitchPageCsv();
    void LightSwitchPageEnableOrNot(bool enable);
    void Button_LightSwitchSaveClick();
    // Save Config As of the light-switch page: the configuration under a new name, then the
    // page's CSV under that name.
    void Button_LightSwitchSaveConfigAsClick();
    // Save As of the Parameter page: with the light-switch page in use its CSV follows the new name.
    void BTN_ConfigSaveAsClick();
    void BTN_LsEditorClick();
    void PL_Device1MouseDown(int port);
    void LB_Device1MouseDown(int port, QLabel* label);
    void ShowIDTableInit();
    // The RDT page's and the ID Table page's port lists, after every scan.
    void DiskArrayInit();
    // The power system's debug and test controls (TMainFormDebug.cpp).
    void StopNvmeDriverAll();
    void ResumeNvmeDriverAll(std::uint32_t waitMs);
    // The one-slot boards: on, 5,500 ms, the driver resumed (500 ms); off after the driver stops.
    void PowerOnOneSlot582Tester();
    void PowerOffOneSlot582Tester();
    // Power Off of the fixture without redrawing the port panels (after an RDT read).
    void TesterPowerOffNoUpdateDeviceList();
    // The fixture's own power-off (its links, then every slot); on a station without a ready
    // fixture the tester boards' slots go off instead.
    void TesterPowerOff();
    // The port buttons released with the empty glyph and the bar disabled; the panels' texts stay.
    void ResetDeviceButtons();
    void ShowMaxPayloadSize();
    void Button_TestTesterClick();
    void Button_TestRDTPowerOnOffClick();
    void CheckBox_StopTestTesterClick();

    // ---- handlers ----
    void FormShow();
    bool FormCloseQuery() const;
    void FormClose();
    void TM_SystemInitTimer();
    void PC_MainChange();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void SBT_Device1Click(int port);
    void CB_Device1MouseUp(int port);
    void BTN_InitSystemHddClick();
    // The rescan of BTN_InitSystemHddClick that leaves the panels and the results as they are.
    void RescanKeepingResults();
    void BTN_PowerOnClick();
    void BTN_PowerOffClick();
    void BTN_MultiDeviceStart2Click();
    // Start limited to the ports of mask (the station links name theirs), for a run of this
    // kind. True when the run controller took the Start, so that a finish follows; false when
    // nothing started.
    bool StartPorts(std::uint32_t mask, RunKind kind = RunKind::Mp);
    void BTN_FixPortClick();
    void BTN_SetTester1Click(int testerCode);
    void BTN_USBTesterClearClick();
    void Button_OneSlot582PowerOnClick();
    void Button_OneSlot582PowerOffClick();
    void Button_FFUClick();
    // [INITIAL] PemuStation := the edit's text (on leaving it and on Enter).
    void EDT_PemuStationExit();
    // The folder dialog; the chosen folder, with its trailing separator, is written to
    // [INITIAL] PemuLogPath and becomes the button's hint. false when nothing was chosen.
    bool BTN_PemuStationLogPathClick();
    void ShowDeviceInformationByTSBDevice(int port);
    void MI_AboutClick();
    // The error-code form, modal, centred on the main form.
    void MI_ErrorCodeDefineClick();

    // ---- operations other parts call ----
    // The configuration list filled from the Config folder, the current one selected, read and
    // shown on the Parameter page.
    void LoadConfigList();
    int RescanDevices();
    // Stop's power-on of a PCIe-switch fixture: lights idle, the fixture powered on, the PCI
    // configuration restored, the drivers resumed, the device tree re-enumerated, the devices
    // rescanned and the panels redrawn.
    void StopFixturePowerOn();
    void ResetPortPanels();
    void SetPortButtonGroups();
    void RefreshPortPanels();
    void DisableFormBase();
    void EnableFormBase();
    void UpdatePassFailCount();
    void ShowTesterType();
    void ChangeMPTitleDependOnOption();

    // The station links, the barcode dialog and the barcode tables.
    FormStations& stations() { return *stations_; }

    // ---- state the design gives the main unit ----
    const PortTable& portTable() const { return portTable_; }
    const PortMasks& masks() const { return masks_; }
    const settings::SYSTEM_INI& system() const { return system_; }
    settings::SYSTEM_INI& system() { return system_; }
    const settings::TestProcedureStruct& procedure() const { return *procedure_; }
    const std::filesystem::path& toolFolder() const;
    bool usbBridgeMode() const;
    bool AutoStartRequested() const { return autoStartRequested_; }
    bool NoCloseRequested() const { return noCloseRequested_; }
    int ImageBuffersAllocated() const;
    const std::vector<std::string>& closeSteps() const { return closeSteps_; }
    const engine::TestLibrary& library() const { return library_; }
    // The named mutexes the first showing creates (null before it).
    const std::array<platform::NamedMutexType*, 3>& threadMutexes() const { return threadMutexes_; }
    // Each refresh gives the panel reads this long (on the platform clock) before it shows what it has.
    void SetPanelReadLimit(std::chrono::milliseconds limit) { panelReadLimit_ = limit; }
    int TestCount = 0, PassCount = 0, FailCount = 0;
    bool SlotsOffAfterRun = false, SlotsRestored = false, RdtPowerOnPending = false;
    bool AllPortDetailMode = false, FfuRunRequested = false;
    // Set by the finish handling of the 8-port page's all-port read.
    bool AllPortDetailDone = false;
    // Set by the finish handling of the 8-port page's Clear-SMART run.
    bool ClearSmartDone = false;
    std::uint32_t DeferredIspPortMask = 0;

    // RunReporter: the engine's calls land on the UI thread.
    void ShowProgress(int port, int percent, std::string_view text) override;
    void ShowStepStatus(int port, std::string_view text, int percent, engine::StepKind kind) override;
    void SetPortLight(int port, engine::PortLight light) override;
    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
    void ShowFinalResult(int port, std::string_view text) override;
    void ShowDriveCountMismatch(std::string_view caption) override;
    void DebuggerText(std::string_view text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class FormRunEngine;
    friend class FormStations;
    struct PanelRead;
    class PagePorts;
    class PageRunActivity;
    void BuildForm();
    // The pages' own widgets into PC_Main and the start-up forms (TMainFormPages.cpp).
    void BuildPages();
    void BuildParameterPage();
    void BuildLightSwitchPage();
    void BuildLightSwitchEditorButton();
    void BuildRdtPage();
    void BuildIdTablePage();
    void Build8PortRdtPage();
    void BuildStartupForms();
    void ConnectSpecialRunBoxes();
    void ApplyOptionControls();

public:
    void Label3DblClick();
    // "Auto" of the flash selection: with AutoFlash the first present port whose drive's flash the
    // database knows, otherwise each selected port's own drive.
    void BTN_AutoSelectFlashClick();
    // Lists the database's parts matching the flash ID of the port's drive; true when any matched.
    bool SelectFlashForPort(int port);

private:
    QLayout* FindLayoutHolding(QWidget* w) const;
    void ConnectPageHandlers();
    void ConnectDebugHandlers();
    // What PC_MainChange refreshes on the page that became active.
    void RefreshActivePage();
    void CreateThreadMutexes();
    // The pages' option-dependent tabs and controls (from DependSystemIniToUpdateUIorOption).
    void ApplyPageOptions();
    QWidget* BuildPortPanel(int port);
    QWidget* BuildBottomArea();
    QWidget* BuildDebugColumn();
    void ConnectHandlers();
    void FormCreate();
    // Unpacks the current configuration's bundle when the station or the bundle asks for it.
    void LoadConfigBin();
    void CreateWorkFolders();
    void ResetRunState();
    void DependSystemIniToUpdateUIorOption();
    void InitPowerCaptionsAtStartup();
    void InitPageShowOrHideOption();
    // The common area's controls for the active page.
    void ApplyPageControls();
    void ClearSmartToolInit();
    void ZovMPModePageInit();
    bool RescanRefused();
    bool MpNoResetWithDeferredPorts() const;
    std::filesystem::path FixedUsbPortFile() const;
    std::vector<PanelRead> ReadPanelsBounded(const std::vector<int>& portsToRead);
    void JoinPanelReader();
    void DrawEmptyPanel(int port);
    void PumpMessages();
    void LinkRunRecords();
    void FullTesterPowerOff();
    void NoTimerMethodFullTesterPowerOn();
    void USBBridgeTesterPowerOff();
    void USBBridgeTesterPowerOn();
    void WaitWithMessages(std::uint32_t ms);
    bool OnMainPage() const;
    int ShownPort(int port) const;

    StationHardware& hardware_;
    RunController& runs_;
    std::unique_ptr<PowerHost> powerHost_;
    std::vector<std::string> args_;
    settings::SYSTEM_INI system_{};
    settings::SystemIniExtras extras_{};
    parameter::SecurityWarningBlink warningBlink_;
    settings::SnIndicatorTable snTable_{};
    std::unique_ptr<settings::TestProcedureStruct> procedure_;
    engine::TestLibrary library_;
    PortTable portTable_{};
    PortMasks masks_{};
    std::array<std::unique_ptr<std::uint8_t[]>, 6> IspImageBuffers;
    bool endRequested_ = false;
    bool libraryLoadFailed_ = false;
    bool firstShowDone_ = false;
    bool closingStarted_ = false;
    bool autoStartRequested_ = false;
    bool noCloseRequested_ = false;
    bool oneSlotTestersPresent_ = false;
    bool bridgePortIdsSeen_ = false;
    bool fixingUsbPorts_ = false;
    bool fixtureReadyAtStart_ = false;
    bool testerTestStopFlag_ = false;
    std::string libraryVersionText_;
    std::string toolVersionText_;
    std::vector<std::string> closeSteps_;
    std::chrono::milliseconds panelReadLimit_{5000};
    struct ReaderState;
    std::shared_ptr<ReaderState> reader_;
    // A panel read waits on its own reader thread: while it does, nothing rescans or reads.
    bool panelReadActive_ = false;
    std::thread readerThread_;
    std::array<platform::NamedMutexType*, 3> threadMutexes_{};
    bool badInfoBusy_ = false;
    std::unique_ptr<PagePorts> pagePorts_;
    std::unique_ptr<PageRunActivity> pageRunActivity_;
    std::unique_ptr<RdtPortTables> rdtTables_;
    RdtPageView rdtShown_;
    // The record of the last direct read (the detail view re-sorts it; the tables hold nothing).
    std::vector<std::uint8_t> rdtDirectBuffer_;
    bool rdtSavePending_ = false;   // a one-button read's reports are still to be saved
    // The port the RDT page shows, by the selected list item; empty for none.
    std::optional<int> SelectedRdtPort();
    // A run began at the last Start and has not reached its end yet, or a worker still lives.
    bool RunStartedOrLives() const;
    void ShowRdtPage(const RdtPageView& view);
    std::unique_ptr<LightSwitchPageModel> lightSwitchPage_;
    std::unique_ptr<FormStations> stations_;
};

class TFM_About : public QDialog {
    Q_OBJECT
public:
    explicit TFM_About(QWidget* mainForm);
    QLabel* LB_Title = nullptr;
    QLabel* LB_Version = nullptr;
    void FormShow();

private:
    QWidget* mainForm_;
};

}  // namespace fabtool::ui
