/*
 * Builds a small modal dialog whose OK button and Enter key both end in accept, and hands the
 * typed text to the caller of Ask as a plain string, leaving the edit blank afterwards.
 */
#include "TFM_Password.h"

#include <QHBoxLayout>

namespace fabtool::ui::parameter {

TFM_Password::TFM_Password(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_Password");
    setWindowTitle("Password");
    resize(315, 98);
    Edit_Password = new QLineEdit(this);
    Edit_Password->setObjectName("Edit_Password");
    Edit_Password->setMaxLength(16);
    Edit_Password->setEchoMode(QLineEdit::Password);
    Button_OK = new QPushButton("OK", this);
    Button_OK->setObjectName("Button_OK");
    Button_OK->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Edit_Password);
    layout->addWidget(Button_OK);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Edit_Password, &QLineEdit::returnPressed, this, &QDialog::accept);
}

void TFM_Password::showEvent(QShowEvent* event) {
    // Every showing starts empty: an entry never outlives its prompt.
    Edit_Password->clear();
    Edit_Password->setFocus();
    QDialog::showEvent(event);
}

std::optional<std::string> TFM_Password::Ask() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    // Once exec returns the dialog is hidden but still alive, so the text can be read here. It has
    // to be copied before the clear below.
    std::string entry = Edit_Password->text().toStdString();
    Edit_Password->clear();
    return entry;
}

}  // namespace fabtool::ui::parameter
