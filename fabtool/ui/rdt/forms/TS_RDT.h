#pragma once
// The controls of the main form's "RDTResult" tab that show an RDT record, as one widget the
// main window embeds. Thin: it shows an RdtPageView, the one model the page report is written
// from, so what the operator sees and what the file says are the same texts.
#include <QWidget>
#include <array>

#include "RdtTexts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace fabtool {

class TS_RDT : public QWidget {
    Q_OBJECT
public:
    explicit TS_RDT(QWidget* parent = nullptr);

    QLineEdit* Edit_RDTResult;
    QLineEdit* Edit_RDTErrorCode;
    QLineEdit* Edit_RDTTotalFailCount;
    QLineEdit* Edit_RDTEraseFailCount;
    QLineEdit* Edit_RDTProgramFailCount;
    QLineEdit* Edit_RDTReadFailCount;
    QLineEdit* Edit_RDTRunTime;
    QLineEdit* Edit_RDTMaxTemperature;
    QLineEdit* Edit_RDTFWVer;
    QTreeWidget* ListView_RDTSetting;
    QPlainTextEdit* MM_RdtBadInfo;
    QComboBox* CMB_RdtSortType;
    QLabel* Label_RDTListViewSorting;
    QLineEdit* Edit1;
    // Edit_RDTCH<ch>CE<ce>BadCount at CH x 4 + CE: bound once, when the page is made.
    std::array<QLineEdit*, 16> RdtBadCountEdits{};

    // [OPTION] EnRDTCHCETH: only then does a double click on a cell open its die counts.
    bool cellThresholdsOn = false;

    void Show(const RdtPageView& page);

signals:
    // A double click on a judged cell: its hint, for the die bad-count dialog.
    void JudgedCellDoubleClicked(QString hint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace fabtool
