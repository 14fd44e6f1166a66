/*
 * Edits three temperature limits and their deltas in a form that works on a shared settings record
 * and a configuration file. The constructor fills the widgets from the record, FormShow then notes
 * the file's path and takes a snapshot of what is shown, and SaveClick writes the file first and
 * the record second. Both accept and reject end in done, which calls FormClose to restore the
 * snapshot unless a save has cleared restore_. FormShow has to precede SaveClick, since path_ is
 * empty until then.
 */
#include "TFM_ThermalThrottlingSet.h"

#include <QFormLayout>

#include "EditValidators.h"
#include "GenericHelpers.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::dialogs {

TFM_ThermalThrottlingSet::TFM_ThermalThrottlingSet(settings::TestProcedureStruct& record, QWidget* parent)
    : QDialog(parent), record_(record) {
    setObjectName("FM_ThermalThrottlingSet");
    setWindowTitle("Thermal Throttling Threshold Set");
    auto* form = new QFormLayout(this);
    const int top[3] = {115, 120, 130};
    for (std::size_t i = 0; i < 3; ++i) {
        CMB_MT[i] = new QComboBox(this);
        CMB_MT[i]->setObjectName(QString("CMB_MT%1").arg(i + 1));
        for (int c = 50; c <= top[i]; ++c) CMB_MT[i]->addItem(QString("%1 C").arg(c));
        EDT_MTDelta[i] = new QLineEdit(this);
        EDT_MTDelta[i]->setObjectName(QString("EDT_MT%1Delta").arg(i + 1));
        parameter::MakeRangedEdit(EDT_MTDelta[i], "99,1", 2);
        form->addRow(QString("MT%1").arg(i + 1), CMB_MT[i]);
        form->addRow(QString("MT%1 Delta").arg(i + 1), EDT_MTDelta[i]);
    }
    BTN_Save = new QPushButton("Save", this);
    BTN_Save->setObjectName("BTN_Save");
    form->addRow(BTN_Save);
    connect(BTN_Save, &QPushButton::clicked, this, [this] { SaveClick(); });
    const std::int32_t mt[3] = {record.MT1, record.MT2, record.MT3};
    const std::int32_t delta[3] = {record.MT1Delta, record.MT2Delta, record.MT3Delta};
    for (std::size_t i = 0; i < 3; ++i) {
        // An index past the end of its list clears the selection: MT1 has 66 entries (50 to 115
        // C), so 65 shows 115 C and 66 shows nothing.
        CMB_MT[i]->setCurrentIndex(mt[i] < CMB_MT[i]->count() ? mt[i] : -1);
        EDT_MTDelta[i]->setText(QString::number(delta[i]));
    }
}

void TFM_ThermalThrottlingSet::FormShow(const std::filesystem::path& configIni) {
    path_ = configIni;
    for (std::size_t i = 0; i < 3; ++i) {
        savedIndex_[i] = CMB_MT[i]->currentIndex();
        savedDelta_[i] = EDT_MTDelta[i]->text();
    }
    restore_ = true;
}

bool TFM_ThermalThrottlingSet::SaveClick() {
    std::int32_t mt[3], delta[3];
    for (std::size_t i = 0; i < 3; ++i) {
        mt[i] = CMB_MT[i]->currentIndex();
        std::string text = EDT_MTDelta[i]->text().toStdString();
        delta[i] = ParseSignedDec(text, static_cast<int>(text.size()));
    }
    platform::IniFile ini(path_);
    ini.BeginUpdate();
    for (std::size_t i = 0; i < 3; ++i) {
        (void)ini.WriteInteger("CID", "MT" + std::to_string(i + 1), mt[i]);
        (void)ini.WriteInteger("CID", "MT" + std::to_string(i + 1) + "Delta", delta[i]);
    }
    if (auto saved = ini.EndUpdate(); !saved) {
        platform::ShowMessage(saved.error(), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    // The record follows only once the file is written; on a failed write it keeps its old values
    // and the dialog stays open, with the snapshot still armed.
    record_.MT1 = mt[0], record_.MT2 = mt[1], record_.MT3 = mt[2];
    record_.MT1Delta = delta[0], record_.MT2Delta = delta[1], record_.MT3Delta = delta[2];
    // Has to come before accept, which runs done and so FormClose: with the flag still set, the
    // saved values would be replaced on screen by the old ones.
    restore_ = false;
    accept();
    return true;
}

void TFM_ThermalThrottlingSet::FormClose() {
    if (!restore_) return;
    for (std::size_t i = 0; i < 3; ++i) {
        CMB_MT[i]->setCurrentIndex(savedIndex_[i]);
        EDT_MTDelta[i]->setText(savedDelta_[i]);
    }
    restore_ = false;
}

void TFM_ThermalThrottlingSet::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace fabtool::ui::dialogs
