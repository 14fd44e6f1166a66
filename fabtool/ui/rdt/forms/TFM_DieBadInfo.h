#pragma once
// The die bad-count dialog of a judged RDT cell: its thresholds and each die's erase, program
// and read failures, read from the cell's hint.
#include <QDialog>
#include <array>
#include <string>

class QLabel;
class QLineEdit;

namespace fabtool {

class TFM_DieBadInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFM_DieBadInfo(QWidget* parent = nullptr);

    // The hint of the double-clicked cell (the design's process-wide DieBadInfoHint).
    void SetDieBadInfoHint(std::string hint) { hint_ = std::move(hint); }

    QLabel* LB_CeCh;
    QLabel* LB_FailCntTH;
    // Edit_RDTDie<d>Erase, Edit_RDTDie<d>Program, Edit_RDTDie<d>Read
    std::array<QLineEdit*, 4> Edit_RDTDieErase{};
    std::array<QLineEdit*, 4> Edit_RDTDieProgram{};
    std::array<QLineEdit*, 4> Edit_RDTDieRead{};

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string hint_;
};

}  // namespace fabtool
