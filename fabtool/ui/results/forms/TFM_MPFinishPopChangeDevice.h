#pragma once
// The finish prompt after a normal run when drives are to be swapped: Restart (or Enter) or Stop
// (or Esc). The main form's one-shot timer reads the choice after the prompt has closed.
#include <QDialog>

#include "FinishPromptChoice.h"

class QPushButton;

namespace fabtool {

class TFM_MPFinishPopChangeDevice : public QDialog {
    Q_OBJECT
public:
    explicit TFM_MPFinishPopChangeDevice(QWidget* parent = nullptr);

    QPushButton* Button_Restart;
    QPushButton* Stop;

    void FormShow();
    void Button_RestartClick();
    void StopClick();
    int IsStopChosen() const { return choice_.IsStopChosen(); }

signals:
    // Either button: the main form enables TM_DeviceChangeDialog.
    void DeviceChangeChosen();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FinishPromptChoice choice_;
};

}  // namespace fabtool
