#pragma once
// The reliability test's fail-count thresholds per chip enable and channel: 4 CEs by 4 channels
// for erase, program and read (0..255, 0: not checked), kept in a table the RDT dialog loads
// from the settings record and writes back on its Save. OK takes the edits into the table,
// Cancel puts the table back into the edits.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstdint>

namespace fabtool::ui::dialogs {

// Index kind x 16 + CE x 4 + CH; kind 0 erase, 1 program, 2 read.
using CeChFailCntThTable = std::array<std::int32_t, 48>;

class TFM_CeChFailCntTh : public QDialog {
    Q_OBJECT
public:
    explicit TFM_CeChFailCntTh(QWidget* parent = nullptr);

    // The table into the 48 edits (the RDT dialog's showing).
    void LoadTable(const CeChFailCntThTable& values);
    // FormShow: the edits as they stand become the table.
    void FormShow();
    void BTN_SampleResetClick();
    void BTN_OKClick();
    void BTN_CancelClick();

    // EDT_EraseCE%dCH%d, EDT_ProgramCE%dCH%d, EDT_ReadCE%dCH%d at the table's index.
    QLineEdit* Edit(int kind, int ce, int ch) const { return edits_[static_cast<std::size_t>(kind * 16 + ce * 4 + ch)]; }

    CeChFailCntThTable table{};
    QLineEdit* EDT_SampleErase = nullptr;
    QLineEdit* EDT_SampleProgram = nullptr;
    QLineEdit* EDT_SampleRead = nullptr;
    QPushButton* BTN_SampleReset = nullptr;
    QPushButton* BTN_OK = nullptr;
    QPushButton* BTN_Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TakeEdits();
    std::array<QLineEdit*, 48> edits_{};
};

}  // namespace fabtool::ui::dialogs
