#pragma once
// The controller's voltage-detect levels ([CID] VDT27_23Enable, VDT27Level, VDT23Level,
// VDT12Enable, VDT12Level) of the current configuration.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <filesystem>

#include "TestProcedureStruct.h"

namespace fabtool::ui::dialogs {

class TFM_VDTSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFM_VDTSetting(settings::TestProcedureStruct& record, QWidget* parent = nullptr);

    void ShowVDTSettingFromIniFile(const std::filesystem::path& configIni);
    // Writes the five keys and the record's five fields, then closes.
    bool Button_VDTSaveClick();
    void Button_CancelClick() { reject(); }
    void CheckBox_EnableVDT27Click();
    void CheckBox_EnableVDT12Click();

    QCheckBox* CheckBox_EnableVDT27 = nullptr;
    QCheckBox* CheckBox_EnableVDT12 = nullptr;
    QComboBox* ComboBox_VDT27 = nullptr;
    QComboBox* ComboBox_VDT23 = nullptr;
    QComboBox* ComboBox_VDT12 = nullptr;
    QPushButton* Button_VDTSave = nullptr;
    QPushButton* Button_Cancel = nullptr;

private:
    settings::TestProcedureStruct& record_;
    std::filesystem::path path_;
};

}  // namespace fabtool::ui::dialogs
