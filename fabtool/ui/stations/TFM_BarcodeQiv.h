#pragma once
// The customer variant's barcode form (FM_BarcodeQiv): made at start-up with the other forms,
// its list's columns and mode text follow the options; OK offers the tables, Reset clears them.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "BarcodeQiv.h"

namespace fabtool::stations {

class TFM_BarcodeQiv : public QDialog {
    Q_OBJECT
public:
    explicit TFM_BarcodeQiv(QWidget* parent = nullptr);

    // The PSID and PPID columns, by the same options as the barcode dialog.
    void SetOptions(const BarcodeOptions& options);

    bool isSnReady() const { return model_.isSnReady(); }
    int GotBarcodeSN(char* target, int length) const { return model_.GotBarcodeSN(target, length); }
    int GotBarcodePSID(char* target, int length) const { return model_.GotBarcodePSID(target, length); }
    int GotBarcodePPID(char* target, int length) const { return model_.GotBarcodePPID(target, length); }
    BarcodeQivModel& Model() { return model_; }

    QLabel* Label_Mode;
    QTreeWidget* ListView_Barcode;
    QPushButton* Button_OK;
    QPushButton* Button_Reset;

    void Button_OKClick();
    void Button_ResetClick();

private:
    BarcodeQivModel model_;
};

}  // namespace fabtool::stations
