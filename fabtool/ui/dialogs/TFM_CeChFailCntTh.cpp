/*
 * Builds the threshold edits and moves values between them and the table. The edits are the
 * working copy and the table the accepted one: showing the dialog and OK parse the edits into the
 * table, Cancel writes the table back, and the sample button only copies text from edit to edit.
 * Since showing reads the edits, values from outside go in through LoadTable beforehand.
 */
#include "TFM_CeChFailCntTh.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "EditValidators.h"
#include "GenericHelpers.h"

namespace fabtool::ui::dialogs {

namespace {
// Spells the object names as well as the cell labels, so the order must stay that of the table's
// kinds.
const char* const kKinds[3] = {"Erase", "Program", "Read"};

QLineEdit* RangedEdit(QWidget* parent, const QString& name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    parameter::MakeRangedEdit(edit, "255", 5);
    return edit;
}
}  // namespace

TFM_CeChFailCntTh::TFM_CeChFailCntTh(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_CeChFailCntTh");
    setWindowTitle("CH-CE-Die Bad Threshold Setting");
    resize(839, 549);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel("Note: Erase/Program/Read threshold must between 0~255  (0:Don't care.)", this));

    auto* sample = new QGroupBox("Reset CE-CH Threshold", this);
    sample->setObjectName("GB_ThresholdSample");
    auto* sampleRow = new QHBoxLayout(sample);
    EDT_SampleErase = RangedEdit(sample, "EDT_SampleErase", "0");
    EDT_SampleProgram = RangedEdit(sample, "EDT_SampleProgram", "0");
    EDT_SampleRead = RangedEdit(sample, "EDT_SampleRead", "0");
    BTN_SampleReset = new QPushButton("Reset", sample);
    BTN_SampleReset->setObjectName("BTN_SampleReset");
    for (auto [label, edit] : {std::pair{"Erase", EDT_SampleErase}, std::pair{"Program", EDT_SampleProgram},
                               std::pair{"Read", EDT_SampleRead}}) {
        sampleRow->addWidget(new QLabel(label, sample));
        sampleRow->addWidget(edit);
    }
    sampleRow->addWidget(BTN_SampleReset);
    outer->addWidget(sample);

    auto* cells = new QGroupBox("CE/CH Threshold", this);
    auto* grid = new QGridLayout(cells);
    for (int ce = 0; ce < 4; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            auto* cell = new QGroupBox(QString(" CE%1 / CH%2 ").arg(ce).arg(ch), cells);
            auto* cellGrid = new QGridLayout(cell);
            for (int kind = 0; kind < 3; ++kind) {
                auto* edit = RangedEdit(cell, QString("EDT_%1CE%2CH%3").arg(kKinds[kind]).arg(ce).arg(ch), "0");
                // The edit gets the table's index: Read at CE1, CH3 is 2 x 16 + 1 x 4 + 3 = 39.
                // TakeEdits and LoadTable rely on this to walk both arrays with one counter.
                edits_[static_cast<std::size_t>(kind * 16 + ce * 4 + ch)] = edit;
                cellGrid->addWidget(new QLabel(kKinds[kind], cell), kind, 0);
                cellGrid->addWidget(edit, kind, 1);
            }
            grid->addWidget(cell, ce, ch);
        }
    }
    outer->addWidget(cells);

    // Made without a parent; addLayout below hands it to outer.
    auto* buttons = new QHBoxLayout;
    BTN_OK = new QPushButton("OK", this);
    BTN_OK->setObjectName("BTN_OK");
    BTN_Cancel = new QPushButton("Cancel", this);
    BTN_Cancel->setObjectName("BTN_Cancel");
    buttons->addStretch();
    buttons->addWidget(BTN_OK);
    buttons->addWidget(BTN_Cancel);
    outer->addLayout(buttons);
    connect(BTN_SampleReset, &QPushButton::clicked, this, [this] { BTN_SampleResetClick(); });
    connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
    connect(BTN_Cancel, &QPushButton::clicked, this, [this] { BTN_CancelClick(); });
}

void TFM_CeChFailCntTh::TakeEdits() {
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        const std::string text = edits_[i]->text().toStdString();
        table[i] = ParseSignedDec(text, static_cast<int>(text.size()));
    }
}

void TFM_CeChFailCntTh::LoadTable(const CeChFailCntThTable& values) {
    table = values;
    // The edits must change together with the table, because FormShow then parses them and would
    // overwrite the table with older text.
    for (std::size_t i = 0; i < edits_.size(); ++i) edits_[i]->setText(QString::number(table[i]));
}

// Fixes the state that Cancel returns to.
void TFM_CeChFailCntTh::FormShow() { TakeEdits(); }

void TFM_CeChFailCntTh::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_CeChFailCntTh::BTN_SampleResetClick() {
    const QLineEdit* samples[3] = {EDT_SampleErase, EDT_SampleProgram, EDT_SampleRead};
    // Each sample text goes into 16 consecutive edits, Program into 16 to 31. The table stays
    // untouched until OK, so Cancel still undoes a reset.
    for (int kind = 0; kind < 3; ++kind)
        for (int i = 0; i < 16; ++i) edits_[static_cast<std::size_t>(kind * 16 + i)]->setText(samples[kind]->text());
}

void TFM_CeChFailCntTh::BTN_OKClick() {
    TakeEdits();
    accept();
}

void TFM_CeChFailCntTh::BTN_CancelClick() {
    // The dialog object can be shown again after closing; text left here would become the table at
    // the next FormShow.
    for (std::size_t i = 0; i < edits_.size(); ++i) edits_[i]->setText(QString::number(table[i]));
    reject();
}

}  // namespace fabtool::ui::dialogs
