#pragma once
// The thermal-throttling temperatures MT1..MT3 ([CID] MT1..MT3 as list indexes, degrees C - 50)
// and their deltas (MT1Delta..MT3Delta, 1..99). A close without Save puts back what the dialog
// showed when it was opened.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <filesystem>

#include "TestProcedureStruct.h"

namespace fabtool::ui::dialogs {

class TFM_ThermalThrottlingSet : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ThermalThrottlingSet(settings::TestProcedureStruct& record, QWidget* parent = nullptr);

    // FormShow: remembers the values shown, for a close without Save.
    void FormShow(const std::filesystem::path& configIni);
    bool SaveClick();
    void FormClose();

    std::array<QComboBox*, 3> CMB_MT{};        // CMB_MT1..CMB_MT3
    std::array<QLineEdit*, 3> EDT_MTDelta{};   // EDT_MT1Delta..EDT_MT3Delta
    QPushButton* BTN_Save = nullptr;

protected:
    void done(int result) override;

private:
    settings::TestProcedureStruct& record_;
    std::filesystem::path path_;
    std::array<int, 3> savedIndex_{};
    std::array<QString, 3> savedDelta_{};
    bool restore_ = false;
};

}  // namespace fabtool::ui::dialogs
