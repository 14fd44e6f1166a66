#pragma once
// The Parameter page: every setting of the current configuration, built from the control-to-
// setting table (ParameterTable.h) and bound to the records through its two passes. The page
// opens locked; Edit Config asks for a password and unlocks it until the next Save, change of
// configuration or return to the page. The main window embeds it as its "Parameter" tab.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "CapacitySizing.h"
#include "EditLock.h"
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
    // For the version summary: the main window's caption, the test library's version text (when
    // its call answered 1) and the removal of the staged light-switch image.
    std::function<std::string()> caption;
    std::function<std::optional<std::string>()> dllVersion;
    std::function<void(std::uint32_t flashType)> removeStagedLightSwitch;
};

class TFM_ParameterPage : public QWidget {
    Q_OBJECT
public:
    explicit TFM_ParameterPage(ParameterPageContext context, QWidget* parent = nullptr);

    // CMB_ConfigListChange: the configuration Config\<name>.ini becomes the current one.
    bool LoadConfiguration(const QString& name);
    void UpdateParameterPageUI();
    void CollectParameterPage();
    // Save of the page; true when the configuration was written.
    bool BTN_ConfigSaveClick();
    // Save As: writes the page to Config\<chosen name>.ini without the Save checks and makes it
    // the current configuration; true when written.
    bool SaveANewIniFile();
    void BTN_EditConfigClick();
    void ParameterItemEnableOrNot(bool enable);
    bool CheckPasswordCorrect();
    const EditLevelFlags& levels() const { return levels_; }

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
    void SetCapacityCondition();
    void FillDiskSizeList();

private:
    void BuildControls();
    void BindHandlers();
    void FillSlcPercentList();
    std::filesystem::path CurrentConfigPath() const;
    bool ReadCurrentConfiguration();
    // The bundle beside the configuration, then (level A) the version summary and its clean-up.
    void FinishSave(const std::filesystem::path& configIni);
    bool Checked(const char* name) const;
    void SetEnabled(const char* name, bool on);

    ParameterPageContext context_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    EditLevelFlags levels_;
    bool updating_ = false;
    std::filesystem::path currentFirmwareFolder_;
};

// The caption the page shows beside a control: its name without the kind prefix, words apart.
QString ParameterCaption(std::string_view controlName);

}  // namespace fabtool::ui::parameter
