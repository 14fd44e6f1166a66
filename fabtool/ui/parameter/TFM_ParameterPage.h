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

namespace fabtool::ui::parameter {

struct ParameterPageContext {
    std::filesystem::path toolFolder;
    settings::SYSTEM_INI* system = nullptr;
    settings::TestProcedureStruct* record = nullptr;
    const RunActivity* run = nullptr;  // nothing: no run is ever active
    // The Edit Config prompt: the entry, or nothing when it was closed without OK. Empty: the
    // modal TFM_Password.
    std::function<std::optional<std::string>()> askPassword;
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
    QPushButton* Button_RDTSet = nullptr;
    QPushButton* Button_FWAuthentication = nullptr;
    QPushButton* Button_SetVDT = nullptr;
    QPushButton* Button_SetManualDriving = nullptr;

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
    bool Checked(const char* name) const;
    void SetEnabled(const char* name, bool on);

    ParameterPageContext context_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    EditLevelFlags levels_;
    bool updating_ = false;
};

// The caption the page shows beside a control: its name without the kind prefix, words apart.
QString ParameterCaption(std::string_view controlName);

// The version summary's clean-up: the unpacked light-switch folder and every configuration
// bundle. Run only after a Save that was accepted.
void VersionSummaryCleanup(const std::filesystem::path& toolFolder);

}  // namespace fabtool::ui::parameter
