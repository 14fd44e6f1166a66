#pragma once
// The Parameter page: every setting of the current configuration, built from the control-to-
// setting table (ParameterTable.h) and bound to the records through its two passes. The page
// opens locked; Edit Config asks for a password and unlocks it until the next Save, change of
// configuration or return to the page. The main window embeds it as its "Parameter" tab.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <filesystem>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CapacitySizing.h"
#include "ConfigIni.h"
#include "EditLock.h"
#include "FlashDatabase.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::ui::dialogs {
class TFM_CeChFailCntTh;
class TFM_ManualDriving;
}  // namespace fabtool::ui::dialogs

namespace fabtool::ui::parameter {

struct ParameterPageContext {
    std::filesystem::path toolFolder;
    settings::SYSTEM_INI* system = nullptr;
    settings::TestProcedureStruct* record = nullptr;
    const RunActivity* run = nullptr;  // nothing: no run is ever active
    // The Edit Config prompt: the entry, or nothing when it was closed without OK. Empty: the
    // modal TFM_Password.
    std::function<std::optional<std::string>()> askPassword;
    // Save As: the file name the operator chose, or nothing when cancelled. Empty: a save dialog
    // opened in the Config folder.
    std::function<std::optional<std::string>()> askSaveName;
    // Load Config From: the chosen file's full path, or nothing when cancelled. Empty: an open
    // dialog.
    std::function<std::optional<std::string>()> askOpenFile;
    // The RDT log folder, or nothing when cancelled. Empty: a folder dialog at the tool folder.
    std::function<std::optional<std::string>()> askFolder;
    // The RDT mag table: the chosen file's full path, or nothing when cancelled. Empty: an open
    // dialog in the tool folder's "RDT File".
    std::function<std::optional<std::string>()> askMagTableFile;
    // For the version summary: the main window's caption, the test library's version text (when
    // its call answered 1) and the removal of the staged light-switch image.
    std::function<std::string()> caption;
    std::function<std::optional<std::string>()> dllVersion;
    std::function<void(std::uint32_t flashType)> removeStagedLightSwitch;
    // The station's no-power-off flag, which the WD MPISP power rule sets; nothing: not kept.
    std::uint8_t* doNotPowerOff = nullptr;
    // Save As of the page's button; empty: SaveANewIniFile alone.
    std::function<void()> saveAs;
    // "Auto" of the flash selection: reads the drives' flash IDs (the main form's ports).
    std::function<void()> autoSelectFlash;
};

class TFM_ParameterPage : public QWidget {
    Q_OBJECT
public:
    explicit TFM_ParameterPage(ParameterPageContext context, QWidget* parent = nullptr);

    // CMB_ConfigListChange: the configuration Config\<name>.ini becomes the current one.
    bool LoadConfiguration(const QString& name);
    void UpdateParameterPageUI();
    // A configuration the records were just read from: the texts the reader keeps for the page,
    // the update pass and the box naming what the page keeps without showing it.
    void ShowConfiguration(const settings::ConfigReadResult& read);
    void CollectParameterPage();
    // Save of the page; true when the configuration was written.
    bool BTN_ConfigSaveClick();
    // Save As: writes the page to Config\<chosen name>.ini without the Save checks and makes it
    // the current configuration; true when written.
    bool SaveANewIniFile();
    // Load Config From: copies the chosen file into Config and makes it the current configuration.
    bool Button_LoadConfigFileClick();
    void CheckBox_LoadConfigFromClick();
    // The RDT mag table box opens its file edit and chooser as it is checked.
    void CB_MagTableFileClick();
    // Puts the chosen file's bare name into EDT_MagTableFile; false when cancelled.
    bool BTN_LoadMagTableClick();
    // The RDT log folder: System.ini [INITIAL] RDTLogPath, the page's edit and the record at once.
    bool BTN_RDTLogPathClick();
    void BTN_EditConfigClick();
    void ParameterItemEnableOrNot(bool enable);
    bool CheckPasswordCorrect();
    const EditLevelFlags& levels() const { return levels_; }

    // The station's options the page's set-up needs once they are read: the ninth flash clock
    // (B17 firmware with ChannelFW2) and the vendor WWN option group with its radio.
    void InitPageOptions(bool b17Firmware, bool vendorGroupShown, bool morvek);
    // The main form's LightSwitch Edit button, which the RDT interlock shows and hides.
    void SetLightSwitchEditorButton(QWidget* button) { lsEditorButton_ = button; }
    // Replaces the Save As name prompt (the save dialog when none was given).
    void SetAskSaveName(std::function<std::optional<std::string>()> ask) { context_.askSaveName = std::move(ask); }
    bool VendorGroupShown() const { return GB_VendorID && !GB_VendorID->isHidden(); }

    // Shows or hides a control of the page with its caption; false when the page has no such control.
    bool SetControlVisible(const std::string& name, bool visible);
    // The caption beside a control of the page.
    void SetCaption(const std::string& name, const QString& caption);
    QString Caption(const std::string& name) const;
    // Runs a handler the station's options ask for at start-up; false when the page has none of that name.
    bool RunHandler(std::string_view name);

    // The disk size the configuration writer stores and the run reads: the list's choice, or the
    // stored size while the list cannot show it.
    std::string DiskSizeTextToStore() const;
    int DiskSizeIndexForRun() const;
    // What the page calls a setting: its caption, else its INI key ("[TESTPROCEDURE] Key").
    std::string SettingCaption(const std::string& name) const;
    // Settings the page cannot show and keeps as stored, one line each ("Capacity method: 4").
    std::vector<std::string> KeptSettings() const;
    // One box listing the kept settings, when there are any: run after a configuration is read.
    void ReportKeptSettings() const;

    // A control of the page by its design name (objectName), or null.
    QWidget* Control(const std::string& name) const;
    template <class W>
    W* ControlAs(const std::string& name) const { return qobject_cast<W*>(Control(name)); }

    QComboBox* CMB_ConfigList = nullptr;
    QComboBox* CMB_FlashList = nullptr;
    QComboBox* ComboBox_DiskSize = nullptr;
    QComboBox* CMB_SlcNsPercentage = nullptr;
    QLineEdit* EDT_FormatLabel = nullptr;
    QLineEdit* EDT_RDTLogPath = nullptr;
    QLineEdit* Edit_IEEE = nullptr;
    QLineEdit* Edit_EUI64 = nullptr;
    QLineEdit* EDT_Oui = nullptr;
    QLineEdit* EDT_ExtId = nullptr;
    QLineEdit* EDT_VsExtId = nullptr;
    QRadioButton* RB_FAT32 = nullptr;
    QRadioButton* RB_NTFS = nullptr;
    QRadioButton* RB_exFAT = nullptr;
    QRadioButton* RadioButton_CCRangeByPercent = nullptr;
    QRadioButton* RadioButton_CCRangeByMB = nullptr;
    QPushButton* BTN_EditConfig = nullptr;
    QPushButton* BTN_ConfigSave = nullptr;
    QPushButton* BTN_ConfigSaveAs = nullptr;
    QCheckBox* CheckBox_LoadConfigFrom = nullptr;
    QLineEdit* Edit_ConfigPath = nullptr;
    QPushButton* Button_LoadConfigFile = nullptr;
    QPushButton* BTN_RDTLogPath = nullptr;
    QCheckBox* CB_MagTableFile = nullptr;
    QLineEdit* EDT_MagTableFile = nullptr;
    QPushButton* BTN_LoadMagTable = nullptr;
    QPushButton* Button_RDTSet = nullptr;
    QPushButton* Button_FWAuthentication = nullptr;
    QPushButton* Button_SetVDT = nullptr;
    QPushButton* Button_SetManualDriving = nullptr;
    dialogs::TFM_CeChFailCntTh* FM_CeChFailCntTh = nullptr;
    dialogs::TFM_ManualDriving* FM_ManualDriving = nullptr;

    // Handlers the design runs by name.
    void CB_RDTClick();
    void CB_ProgramIspClick();
    void CB_ChCeMapClick();
    void CheckBox_AutoDateMaskClick();
    void ApplySerialNumberMask();
    void ComboBox_CapacityMethodChange();
    void ComboBox_SNLengthChange();
    // The length labels and the edits' maximum length for an SN length.
    void ResetSNRelatedEdit(int length);
    // The SN length the page works with: the list's, or the stored one while the list cannot
    // show it (then kept, and the serials keep their stored text).
    int SnLength() const;
    bool SnLengthKept() const;
    void SetCapacityCondition();
    void FillDiskSizeList();

    // Interlocks: each runs whenever its owner changes, from code included.
    void CB_InternalIntvClick();
    void CB_ExternalIntvClick();
    void CB_ManualDrivingClick();
    void CheckBox_ModifyVDTClick();
    void CB_EnFWAuthenticationClick();
    void CheckBox_DoCopyCompareClick();
    void CB_DownloadSPIClick();
    void CheckBox_TestWritePerformanceClick();
    void CheckBox_EnableE2EClick();
    void ComboBox_FlashClockChange();
    void ComboBox_SmartTemperatureChange();
    void CB_EnThermalThrottleClick();
    void RadioButton_CCRangeByPercentClick();
    void RadioButton_CCRangeByMBClick();
    void CheckBox_ModifyISPCIDClick();
    void CheckBox_Update_OUISNClick();
    void Edit_OUISNChange();
    void ComboBox_OEMSecurityChange();
    void CheckBox_DownloadWDMPISPClick();
    // The flash part chosen in CMB_FlashList becomes the current one and is looked up in the
    // flash database.
    void CMB_FlashListChange();
    // Lists the database's parts whose flash ID is id (the A list, else the B list) and says how
    // many matched; true when one or more were listed.
    bool SelectFlashById(std::span<const std::uint8_t, 6> id);
    // Lists every part of the database (the A list, else the B list).
    void BTN_ManualSelectFlashClick();
    // The database file the flash lists come from.
    bool FlashDatabaseFound() const;
    const std::string& currentFlashName() const { return currentFlashName_; }
    const settings::FlashDbRecord& flashDbEntry() const { return flashDbEntry_; }
    // A click on Keep RDT Result does nothing; the mouse release clears it (and AutoSaveRDTResult)
    // while "Do RDT" is checked.
    void CheckBox_KeepRDTResultClick() {}
    void CheckBox_KeepRDTResultMouseUp();
    // EDT_ExtId := "010000" and the last four characters of the Begin SN.
    void UpdateExtID();
    // Enter in the OUI edit derives the extension identifier unless it is entered by hand.
    void EDT_OuiKeyPress(int key);
    void CB_ProgramEfuseKeyMouseUp();
    void CB_ProgramProductionKeyMouseUp();
    // The key-programming warning text for the label above the page control.
    void UpdateSecurityKeyWarning();
    const QString& securityKeyWarning() const { return securityKeyWarning_; }
    // A key-program box is checked while eFuse security is offered: the warning blinks.
    bool SecurityKeyProgramActive() const;

signals:
    void SecurityKeyWarningChanged(const QString& text);
    // The security option changed: the barcode entry rebuilds the code kinds it asks for.
    void BarcodeCodeKindsCleared();

public:

    // The PSID panel: opening keeps what it shows, X puts that back, Save writes [PSID] at once.
    void BTN_SetPSIDClick();
    void CB_PsidSetClick();
    bool BTN_PsidSetClick();
    void BTN_PsidSetCloseClick();
    bool SavePSIDtoCnfg();
    // The temperature-offset panel: OK keeps the new offsets when A1..A6 do not increase.
    void BTN_TemperatureOffsetSetClick();
    void BTN_TemperatureOffsetSet_CloseClick();
    bool BTN_TemperatureOffsetSetOKClick();
    // The power-state clock panel: OK takes its PS0 clocks onto the page.
    void BTN_PowerStateClockClick();
    void BTN_ClockPowerManagementCloseClick();
    void BTN_ClockPowerManagementOKClick();

    QWidget* PL_FormBase = nullptr;
    QFrame* PL_PsidSet = nullptr;
    QCheckBox* CB_PsidSet = nullptr;
    QCheckBox* CB_PsidFromFile = nullptr;
    QLineEdit* EDT_PsidSet = nullptr;
    QLineEdit* EDT_MsidSet = nullptr;
    QLabel* LB_PsidSet2 = nullptr;
    QLabel* LB_MsidSet2 = nullptr;
    QPushButton* BTN_PsidSet = nullptr;
    QPushButton* BTN_PsidSetClose = nullptr;
    QPushButton* BTN_SetPSID = nullptr;
    QFrame* PL_TemperatureOffsetSet = nullptr;
    QPushButton* BTN_TemperatureOffsetSet = nullptr;
    QPushButton* BTN_TemperatureOffsetSetOK = nullptr;
    QPushButton* BTN_TemperatureOffsetSet_Close = nullptr;
    QFrame* PL_ClockPowerManagement = nullptr;
    QPushButton* BTN_PowerStateClock = nullptr;
    QPushButton* BTN_ClockPowerManagementOK = nullptr;
    QPushButton* BTN_ClockPowerManagementClose = nullptr;
    QComboBox* ComboBox_PS0SysClock_B = nullptr;
    QComboBox* ComboBox_PS0LDPCClock_B = nullptr;
    QComboBox* ComboBox_PS0FlashClock_B = nullptr;
    QGroupBox* GB_VendorID = nullptr;
    QRadioButton* RB_Morvek = nullptr;
    QRadioButton* RB_Talup = nullptr;
    // The groups the station's options and the Do RDT rule show and hide as a whole.
    QGroupBox* GroupBox_CID = nullptr;
    QFrame* PL_PowerClock = nullptr;
    QFrame* PL_SmartThermal = nullptr;
    QFrame* PL_SmartTemperatureOffset = nullptr;
    QFrame* PL_ThermalThrottle = nullptr;
    QLabel* Label_MinSpeed = nullptr;
    QLabel* Label_MBPerSecond = nullptr;
    QLabel* Label_SetCapacityManual = nullptr;
    QLabel* Label_Sectors = nullptr;  // "sectors" or "GB" by the capacity method
    // The SN length beside the Begin SN, End SN and mask edits.
    QLabel* Label_BeginSNLen = nullptr;
    QLabel* Label_EndSNLen = nullptr;
    QLabel* Label_SNMaskLen = nullptr;
    // The flash part: "Auto" walks the present ports for a drive whose flash the database knows,
    // "Manual" lists the database's parts; the version of that database beside them.
    QLabel* Label_FlashSelect = nullptr;
    QPushButton* BTN_AutoSelectFlash = nullptr;
    QPushButton* BTN_ManualSelectFlash = nullptr;
    QLineEdit* Edit_DataBaseVer = nullptr;
    QPushButton* BTN_ThermalThrotllingSet = nullptr;
    QGroupBox* GroupBox_PowerThermal = nullptr;  // retired: below the page, out of view

    // The panels' states that the run's builders read at Start (a panel counts as shown when
    // it is not hidden itself, whichever page is in front).
    struct RunPanelStates {
        bool powerClockVisible = false;              // PL_PowerClock
        std::string ps0FlashClockText;               // ComboBox_PS0FlashClock
        bool thermalThrottleVisible = false;         // PL_ThermalThrottle
        bool enThermalThrottleChecked = false;       // CB_EnThermalThrottle
        bool smartTemperatureOffsetVisible = false;  // PL_SmartTemperatureOffset
        bool smartTemperatureVisible = false;        // ComboBox_SmartTemperature
        bool ThermalThrottleInForce() const { return thermalThrottleVisible && enThermalThrottleChecked; }
    };
    RunPanelStates RunPanels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPanels();
    // Wheel turns over an unfocused list or slider scroll the page; key presses on lists do nothing.
    void GuardListsAndSliders();
    // Moves the rows of the CID group, the power/clock and SMART/thermal panels and the write-speed
    // row into their groups.
    void BuildGroups();
    void ShowAsicShutdownLevelOnPage();
    void BindInterlocks();
    void UpdatePanels();
    // The owner-box pattern: dependants enabled while the owner is checked and itself enabled.
    void FollowOwner(const char* owner, std::initializer_list<const char*> dependants);
    QComboBox* List(const char* name) const { return ControlAs<QComboBox>(name); }
    void BuildControls();
    void BindHandlers();
    void FillSlcPercentList();
    std::filesystem::path CurrentConfigPath() const;
    bool ReadCurrentConfiguration();
    // The list shows name and [INITIAL] IniName names it.
    void SelectConfigName(const QString& name);
    // LoadConfigBin for the configuration at path, before it is read: its bundle is unpacked over
    // its files when the station or the bundle asks for it.
    void UnpackConfigurationBundle(const std::filesystem::path& path);
    // The bundle beside the configuration, then (level A) the version summary and its clean-up.
    void FinishSave(const std::filesystem::path& configIni);
    bool Checked(const char* name) const;
    void SetEnabled(const char* name, bool on);

    // The operator's choice in a list or slider replaces a value it could not show.
    void ForgetKept(const std::string& control);
    QLabel* CaptionLabel(const std::string& name) const;

    ParameterPageContext context_;
    // Stored values that a list or slider of the page cannot show (an index past the list's end):
    // the collect pass keeps them until the operator makes a choice in that control.
    std::map<std::string, std::int32_t, std::less<>> keptValues_;
    struct KeptDiskSize {
        std::string text;
        std::int32_t index = 0;
    };
    std::optional<KeptDiskSize> keptDiskSize_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    EditLevelFlags levels_;
    bool updating_ = false;
    std::filesystem::path currentFirmwareFolder_;
    QString loadedConfigName_;  // the configuration last read into the record
    QString securityKeyWarning_;
    QFormLayout* form_ = nullptr;  // the top of the page; the groups take their rows from it
    QVBoxLayout* pageLayout_ = nullptr;
    struct PsidState {
        bool check = false;
        QString psid, msid;
    } psidShown_;
    std::array<int, 6> offsetsShown_{};
    std::array<int, 12> clocksShown_{};
    QWidget* lsEditorButton_ = nullptr;
    std::string currentFlashName_;
    settings::FlashDbRecord flashDbEntry_;
};

// A control's name split mechanically into words ("CB_DoPretest" -> "Do Pretest"): what no
// caption of the page may read like; the page's tests hold every caption against it.
QString ParameterCaption(std::string_view controlName);

}  // namespace fabtool::ui::parameter
