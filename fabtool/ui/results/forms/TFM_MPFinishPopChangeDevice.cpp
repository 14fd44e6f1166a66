/*
 * Asks the operator to swap the drives and then choose Restart or Stop, by button or key. The
 * answer is kept in choice_, which each showing resets and which stays readable after the dialog
 * has closed. Both answers emit the same signal, so a receiver has to ask IsStopChosen which one
 * was given.
 */
#include "TFM_MPFinishPopChangeDevice.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fabtool {

TFM_MPFinishPopChangeDevice::TFM_MPFinishPopChangeDevice(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      Button_Restart(new QPushButton(QStringLiteral("Restart"), this)),
      Stop(new QPushButton(QStringLiteral("Stop"), this)) {
    setObjectName(QStringLiteral("FM_MPFinishPopChangeDevice"));
    setWindowTitle(QStringLiteral("Initial Device Finish"));
    setModal(true);
    Button_Restart->setObjectName(QStringLiteral("Button_Restart"));
    Stop->setObjectName(QStringLiteral("Stop"));
    // Enter and Esc are the prompt's own keys, not the dialog's default and reject.
    Button_Restart->setAutoDefault(false);
    // An auto-default button would be pressed by QDialog's own handling of Enter, so Enter could
    // land on Stop when that has the focus.
    Stop->setAutoDefault(false);

    auto* group = new QGroupBox(QStringLiteral("Change Device Step"), this);
    auto* steps = new QVBoxLayout(group);
    for (const char* text : {"1. Remove Devices", "2. Plug-in Devices", "3. Push \"Restart\" or Input Enter Key"}) {
        auto* line = new QLabel(QString::fromLatin1(text), group);
        line->setStyleSheet(QStringLiteral("color: blue"));
        steps->addWidget(line);
    }
    // Created without a parent; addLayout below hands it to the dialog's layout.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button_Restart);
    buttons->addWidget(Stop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(Button_Restart, &QPushButton::clicked, this, &TFM_MPFinishPopChangeDevice::Button_RestartClick);
    connect(Stop, &QPushButton::clicked, this, &TFM_MPFinishPopChangeDevice::StopClick);
}

void TFM_MPFinishPopChangeDevice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The reset keeps an answer from an earlier showing from being read as this one's.
void TFM_MPFinishPopChangeDevice::FormShow() {
    choice_.Shown();
    Button_Restart->setFocus();
}

// The choice is stored before the signal goes out, so a directly connected slot already sees it.
// Both buttons end in the same close(), so the dialog's result code does not tell them apart.
void TFM_MPFinishPopChangeDevice::Button_RestartClick() {
    choice_.ChooseRestart();
    emit DeviceChangeChosen();
    close();
}

void TFM_MPFinishPopChangeDevice::StopClick() {
    choice_.ChooseStop();
    emit DeviceChangeChosen();
    close();
}

// Return is the main key and Enter the keypad's. Esc must be caught here, as QDialog would reject
// the dialog with no choice made and no signal sent. Qt's key codes differ from the 13 and 27 that
// FinishPromptChoice::KeyDown expects, so the click handlers are called instead.
void TFM_MPFinishPopChangeDevice::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Button_RestartClick();
    } else if (key == Qt::Key_Escape) {
        StopClick();
    } else {
        QDialog::keyPressEvent(event);
    }
}

}  // namespace fabtool
