#pragma once
// The self-sizing modal message box. One box per message: created, shown and destroyed by
// ShowMessageBox on the UI thread. The program installs InstallMessageBoxSink once, so every
// message of the program and the libraries reaches the operator through this box; tests and
// unattended runs install a recording sink instead.
#include <QDialog>

#include "MessageBoxLayout.h"

class QLabel;
class QPushButton;
class QTimer;
class QFrame;
class QScrollArea;

namespace fabtool::ui {

class TFM_MsgBox : public QDialog {
    Q_OBJECT
public:
    explicit TFM_MsgBox(QWidget* owner = nullptr);
    int ShowModalMessage(QWidget* owner, const QString& caption, unsigned flags, const QString& text);
    int Result() const { return result_; }

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* IMG_Icon = nullptr;
    QScrollArea* SB_Msg = nullptr;  // holds LB_Msg
    QLabel* LB_Msg = nullptr;
    QPushButton* BTN_OK = nullptr;
    QPushButton* BTN_NO = nullptr;
    QPushButton* BTN_CANCEL = nullptr;
    QTimer* TM_SetFoucs = nullptr;

private:
    void Apply(const MessageBoxLayout& layout);
    int result_ = kClosedOtherwise;
    int focus_ = kBoxOk;
};

// Shows one box on the UI thread (from another thread: handed over and waited for).
int ShowMessageBox(QWidget* owner, const QString& caption, unsigned flags, const QString& text);
// Makes the box the program's message sink.
void InstallMessageBoxSink();

// The helpers' fixed captions and flags, through the message service (so a recording sink
// sees them too). The Owned forms centre over the owner form when the box is shown.
void MsgError(const std::string& text);
void MsgWarning(const std::string& text);
void MsgInfo(const std::string& text);
int MsgConfirm(const std::string& text);  // 1 Yes, 7 No, 2 closed otherwise
void MsgFinish(const std::string& text);  // caption "Finish", information icon

}  // namespace fabtool::ui
