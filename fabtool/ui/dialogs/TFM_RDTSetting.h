#pragma once
// The reliability-test options of the current configuration ([RDT]). Every key is one row of a
// table (key, control, kind, System.ini option); the dialog loads the rows its options allow,
// writes them back on Save together with the matching fields of the settings record, and takes
// its defaults from the configuration reader so that an unsaved configuration runs as shown.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SystemIni.h"
#include "TFM_CeChFailCntTh.h"
#include "TestProcedureStruct.h"

namespace fabtool::ui::dialogs {

// The loop lists offer "Disable" and floor + 1 .. 127; the floor is 3 while a tProg or tBERS box
// of that cell type is checked. The index a stored loop count selects.
int LoopIndex(int value, int floor);
int LoopValue(int index, int floor);  // the count an index stands for (0: "Disable")

class TFM_RDTSetting : public QDialog {
    Q_OBJECT
public:
    // ceCh: the process's CE/CH threshold dialog; without one the dialog makes its own.
    TFM_RDTSetting(const settings::SYSTEM_INI& system, settings::TestProcedureStruct& record, QWidget* parent = nullptr,
                   TFM_CeChFailCntTh* ceCh = nullptr);

    void ShowRDTSettingFromIniFile(const std::filesystem::path& configIni);
    // Writes and closes; false with "RDT SLC/TLC Test Loop is wrong, Please check it" when a
    // loop list has no selection.
    bool Button_SaveRDTSettingClick();
    void Button_RDTCancelClick() { reject(); }
    void CheckBox_RDTProgramClick();
    void CheckBox_RDTEraseClick();
    void CB_SlcTProgClick();
    void BTN_CeChFailCntThClick();

    QWidget* Control(const std::string& name) const;
    template <class W>
    W* ControlAs(const std::string& name) const { return qobject_cast<W*>(Control(name)); }

    QPushButton* Button_SaveRDTSetting = nullptr;
    QPushButton* Button_RDTCancel = nullptr;
    QPushButton* BTN_CeChFailCntTh = nullptr;
    TFM_CeChFailCntTh* ceCh() const { return ceCh_; }

private:
    void RebuildLoops(int slcValue, int tlcValue);
    bool Checked(const char* name) const;
    std::vector<std::pair<const char*, QLineEdit*>> SampleEdits() const;

    const settings::SYSTEM_INI& system_;
    settings::TestProcedureStruct& record_;
    std::filesystem::path path_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    bool loading_ = false;
    TFM_CeChFailCntTh* ceCh_ = nullptr;
};

}  // namespace fabtool::ui::dialogs
