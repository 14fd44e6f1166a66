#pragma once
// Flash driving strength and on-die termination, and per channel 0..3 the controller's control-I/O
// and data/DQS driving, on-die termination and Schmitt-trigger window ([TESTPROCEDURE] of the
// current configuration). Every stored value is a list index, never the register value shown.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <filesystem>
#include <string>

#include "TestProcedureStruct.h"

namespace fabtool::ui::dialogs {

// The four flash-driving items from the part's database codes (under, default, over, super).
QStringList FlashDrivingItems(const std::array<std::int32_t, 4>& codes);

class TFM_ManualDriving : public QDialog {
    Q_OBJECT
public:
    TFM_ManualDriving(std::filesystem::path toolFolder, settings::TestProcedureStruct& record, QWidget* parent = nullptr);

    // FormShow: the flash-driving list of the part, then the 19 keys of configIni.
    void FormShow(const std::filesystem::path& configIni, const std::string& flashPart);
    void InitFlashDrivingItem(const std::string& flashPart);
    void ShowOptionValueFromIniFile(const std::filesystem::path& configIni);
    // Writes the 19 keys and the record's 19 fields, then closes.
    bool Button_SaveManualDrivingClick();
    void Button_CancelClick() { reject(); }

    QCheckBox* CB_ManualDrivingAllCH = nullptr;
    QComboBox* ComboBox_FlashDriving = nullptr;
    QComboBox* CMB_FlashODT = nullptr;
    QLabel* LB_FlashODT = nullptr;
    std::array<QComboBox*, 4> ComboBox_ControlIODrivingCH{};
    std::array<QComboBox*, 4> ComboBox_DataDrivingCH{};
    std::array<QComboBox*, 4> ComboBox_ControllerODTCH{};
    std::array<QComboBox*, 4> ComboBox_SchmittWindowCH{};
    QPushButton* Button_SaveManualDriving = nullptr;
    QPushButton* Button_Cancel = nullptr;

private:
    std::filesystem::path toolFolder_;
    settings::TestProcedureStruct& record_;
    std::filesystem::path path_;
};

}  // namespace fabtool::ui::dialogs
