/*
 * Builds a modal dialog with a grid of read-only counts, a row per die and a column per kind of
 * failure, and fills it from a hint string. The hint must be set before the dialog is shown,
 * because the show event is what parses it and writes the labels and edits.
 */
#include "TFM_DieBadInfo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "RdtPortTables.h"

namespace fabtool {

TFM_DieBadInfo::TFM_DieBadInfo(QWidget* parent)
    : QDialog(parent), LB_CeCh(new QLabel(QStringLiteral("CH:0 CE:0"), this)),
      LB_FailCntTH(new QLabel(QStringLiteral("Erase: 0  Program: 0 Read: 0"), this)) {
    setObjectName(QStringLiteral("FM_DieBadInfo"));
    setWindowTitle(QStringLiteral("CH-CE-Die Bad Information"));
    setModal(true);
    resize(248, 242);
    LB_CeCh->setObjectName(QStringLiteral("LB_CeCh"));
    LB_FailCntTH->setObjectName(QStringLiteral("LB_FailCntTH"));
    auto* threshold = new QGroupBox(QStringLiteral(" Threshold "), this);
    (new QVBoxLayout(threshold))->addWidget(LB_FailCntTH);
    // The grid gets its owner only when addLayout hands it to the main layout below; the widgets
    // are children of the dialog, and Qt deletes them with it.
    auto* grid = new QGridLayout;
    const char* const kinds[] = {"Erase", "Program", "Read"};
    for (int k = 0; k < 3; ++k) grid->addWidget(new QLabel(QString::fromLatin1(kinds[k]), this), 0, k + 1);
    for (int d = 0; d < 4; ++d) {
        grid->addWidget(new QLabel(QStringLiteral("Die%1").arg(d), this), d + 1, 0);
        // The order must match kinds and the inner index of dieCounts. Row 0 and column 0 hold the
        // headings, so die 2's read count sits at row 3, column 3.
        std::array<QLineEdit*, 4>* edits[] = {&Edit_RDTDieErase, &Edit_RDTDieProgram, &Edit_RDTDieRead};
        for (int k = 0; k < 3; ++k) {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(true);
            edit->setObjectName(QStringLiteral("Edit_RDTDie%1%2").arg(d).arg(QString::fromLatin1(kinds[k])));
            (*edits[k])[static_cast<std::size_t>(d)] = edit;
            grid->addWidget(edit, d + 1, k + 1);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LB_CeCh);
    layout->addWidget(threshold);
    layout->addLayout(grid);
}

void TFM_DieBadInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Parsing at each show lets one dialog serve several cells.
    FormShow();
}

void TFM_DieBadInfo::FormShow() {
    const DieBadInfo info = ParseDieBadCountHint(hint_);
    // This caption is built even when the hint names neither part, so the label then shows zeros.
    LB_CeCh->setText(QString::fromStdString(info.ceChCaption));
    if (!info.thresholdCaption.empty()) LB_FailCntTH->setText(QString::fromStdString(info.thresholdCaption));
    for (std::size_t d = 0; d < 4; ++d) {
        if (!info.diePresent[d]) continue;  // a part the hint lacks leaves its controls as they were
        Edit_RDTDieErase[d]->setText(QString::number(info.dieCounts[d][0]));
        Edit_RDTDieProgram[d]->setText(QString::number(info.dieCounts[d][1]));
        Edit_RDTDieRead[d]->setText(QString::number(info.dieCounts[d][2]));
    }
}

}  // namespace fabtool
