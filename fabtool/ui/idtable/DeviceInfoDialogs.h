#pragma once
// The device-information dialogs: TFM_DeviceInfomation ("Device Infomation") shows one port's
// identity, bad-block counts, flash ids per CE and, on request, the decoded card mode;
// TFM_DisplayAllFlashID ("Display All Flash ID") lists the ids of all four CEs per channel.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <array>

#include "DeviceInfoReads.h"
#include "IdTablePageModel.h"

namespace fabtool::idtable {

class TFM_DisplayAllFlashID : public QDialog {
    Q_OBJECT
public:
    explicit TFM_DisplayAllFlashID(QWidget* parent = nullptr);
    void Button_CloseClick() { accept(); }

    std::array<QPlainTextEdit*, 4> Memo_Channel{};
    QPushButton* Button_Close;
};

class TFM_DeviceInfomation : public QDialog {
    Q_OBJECT
public:
    TFM_DeviceInfomation(IdTablePorts& ports, TFM_DisplayAllFlashID& displayAll, QWidget* parent = nullptr);

    void SetPortIndex(int port) { port_ = port; }
    // Reads and shows everything; runs when the dialog is shown.
    void FormShow();
    void ComboBox_CEChange();
    void Button_DisplayAllFlashIDClick();
    void Button_GetCardModeClick();

    QLineEdit* EDT_SN;
    QLineEdit* EDT_ModelName;
    QLineEdit* EDT_FWVersion;
    QLineEdit* EDT_RealISPVersion;
    QLineEdit* Edit_OriginalBadCount;
    QLineEdit* Edit_PretestBadCount;
    std::array<std::array<QLineEdit*, 6>, 4> Edit_CH_ID{};   // "Edit_CH%d_ID%d", channel 0..3, byte 1..6
    QComboBox* ComboBox_CE;
    QPushButton* Button_DisplayAllFlashID;
    QPushButton* Button_GetCardMode;
    QPushButton* Button_GetCID;
    QPlainTextEdit* Memo_CardMode;
    QPlainTextEdit* Memo_CID;

protected:
    void showEvent(QShowEvent* event) override;

private:
    VX4810QT* Device(std::optional<PageMessage>& refusal) const;
    void ShowIdsOf(int ce);

    IdTablePorts& ports_;
    TFM_DisplayAllFlashID& displayAll_;
    int port_ = -1;
    FlashIdTable ids_{};
};

}  // namespace fabtool::idtable
