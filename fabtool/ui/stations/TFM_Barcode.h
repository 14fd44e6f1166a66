#pragma once
// The barcode dialog (FM_Barcode): a scanner types each code into Edit_BarcodeInput and ends it
// with Enter; BarcodeEntryModel decides everything, this form only shows it. Refusals go to
// the operator through the message box.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "BarcodeEntry.h"

namespace fabtool::stations {

class TFM_Barcode : public QDialog {
    Q_OBJECT
public:
    explicit TFM_Barcode(QWidget* parent = nullptr);

    // GetDeviceList: the ports to offer at the next showing.
    void GetDeviceList(std::uint32_t mask) { model_.SetOfferedPorts(mask); }
    // Set before showing: the options the columns and checks follow.
    void SetOptions(const BarcodeOptions& options) { options_ = options; }
    bool IsBarcodeInputDone() const { return model_.IsBarcodeInputDone(); }
    bool PsidSetChecked() const { return model_.PsidSetChecked(); }
    // GetBarcodeSnTable, GetBarcodePpidTable, GetBarcodePsidTable.
    void GetBarcodeTables(BarcodeTables& target) const { model_.GetBarcodeTables(target); }
    const BarcodeEntryModel& Model() const { return model_; }
    // The security option changed: the next showing builds its PPID and PSID columns anew.
    void ClearCodeKinds() { model_.ClearCodeKinds(); }

    QLabel* Label_SN;
    QLineEdit* Edit_BarcodeInput;
    QLabel* LB_BarcodeInputLen;
    QComboBox* ComboBox_ChangeOption;
    QTreeWidget* ListView_Barcode;
    QPushButton* Button_InputFinish;
    QPushButton* Button_Cancel;
    QLabel* Label_SaveLogPath;
    QLineEdit* Edit_BarcodeLogPath;
    QPushButton* Button_SelectLogPath;

    void FormShow();
    void Button_InputFinishClick();
    void Button_CancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowModel();
    void Refuse(const std::string& message);

    BarcodeEntryModel model_;
    BarcodeOptions options_;
};

}  // namespace fabtool::stations
