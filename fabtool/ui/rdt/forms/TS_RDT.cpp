/*
 * Lays out one RDT record as a page: summary edits, a grid of 16 bad-count cells, a settings list
 * and a detail memo. The constructor makes the controls once, and Show then overwrites their
 * contents from an RdtPageView without changing the texts. Each cell's tooltip also serves as
 * data: Show stores the hint there, and eventFilter sends it out when the cell is double clicked.
 * Whether that happens depends on cellThresholdsOn, which the owner sets and Show leaves alone.
 */
#include "TS_RDT.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace fabtool {
namespace {

// The parent owns the edit, and the object name lets findChild reach it, as the forms test does.
QLineEdit* ReadOnlyEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// Unchanged keeps whatever colour an earlier page left, while WindowText removes the style sheet
// so that the normal text colour comes back.
void Paint(QLineEdit* edit, RdtTextColour colour) {
    switch (colour) {
    case RdtTextColour::Unchanged: return;
    case RdtTextColour::WindowText: edit->setStyleSheet(QString()); return;
    case RdtTextColour::Red: edit->setStyleSheet(QStringLiteral("color: red")); return;
    case RdtTextColour::Green: edit->setStyleSheet(QStringLiteral("color: green")); return;
    }
}

}  // namespace

TS_RDT::TS_RDT(QWidget* parent)
    : QWidget(parent),
      Edit_RDTResult(ReadOnlyEdit(this, QStringLiteral("Edit_RDTResult"))),
      Edit_RDTErrorCode(ReadOnlyEdit(this, QStringLiteral("Edit_RDTErrorCode"))),
      Edit_RDTTotalFailCount(ReadOnlyEdit(this, QStringLiteral("Edit_RDTTotalFailCount"))),
      Edit_RDTEraseFailCount(ReadOnlyEdit(this, QStringLiteral("Edit_RDTEraseFailCount"))),
      Edit_RDTProgramFailCount(ReadOnlyEdit(this, QStringLiteral("Edit_RDTProgramFailCount"))),
      Edit_RDTReadFailCount(ReadOnlyEdit(this, QStringLiteral("Edit_RDTReadFailCount"))),
      Edit_RDTRunTime(ReadOnlyEdit(this, QStringLiteral("Edit_RDTRunTime"))),
      Edit_RDTMaxTemperature(ReadOnlyEdit(this, QStringLiteral("Edit_RDTMaxTemperature"))),
      Edit_RDTFWVer(ReadOnlyEdit(this, QStringLiteral("Edit_RDTFWVer"))),
      ListView_RDTSetting(new QTreeWidget(this)),
      MM_RdtBadInfo(new QPlainTextEdit(this)),
      CMB_RdtSortType(new QComboBox(this)),
      Label_RDTListViewSorting(new QLabel(QStringLiteral("Sorting.."), this)),
      Edit1(ReadOnlyEdit(this, QStringLiteral("Edit1"))) {
    setObjectName(QStringLiteral("TS_RDT"));
    ListView_RDTSetting->setObjectName(QStringLiteral("ListView_RDTSetting"));
    ListView_RDTSetting->setRootIsDecorated(false);
    ListView_RDTSetting->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("RDT Setting")});
    ListView_RDTSetting->setColumnWidth(0, 102);
    ListView_RDTSetting->setColumnWidth(1, 160);
    MM_RdtBadInfo->setObjectName(QStringLiteral("MM_RdtBadInfo"));
    MM_RdtBadInfo->setReadOnly(true);
    // Without wrapping, and with the fixed-pitch font set below, the columns of the detail lines
    // stay under each other.
    MM_RdtBadInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Consolas"));
    // The hint makes Qt look for another monospaced font where the named one is not installed.
    fixed.setStyleHint(QFont::Monospace);
    MM_RdtBadInfo->setFont(fixed);
    CMB_RdtSortType->setObjectName(QStringLiteral("CMB_RdtSortType"));
    // The order counts: the page flow tests sort with 0 for "No Sorting" and 1 for "Sort by Fail
    // Type", the positions these two get here.
    for (const char* item : {"No Sorting", "Sort by Fail Type", "Sort by Bad Seq", "Sort by Loop", "Sort by Mode",
                             "Sort by Block", "Sort by Page", "Sort by Max ECC", "Sort by CH", "Sort by CE",
                             "Sort by Lun", "Sort by Plane", "Sort by Temp", "Sort by TimeOut"})
        CMB_RdtSortType->addItem(QString::fromLatin1(item));
    Label_RDTListViewSorting->setObjectName(QStringLiteral("Label_RDTListViewSorting"));
    Label_RDTListViewSorting->hide();
    // A hidden edit that carries the entry count as text; it reads "0" until Show puts the page's
    // count in.
    Edit1->setText(QStringLiteral("0"));
    Edit1->hide();

    auto* layout = new QGridLayout(this);
    const std::pair<const char*, QLineEdit*> summary[] = {
        {"RDT Result", Edit_RDTResult},          {"Error Code", Edit_RDTErrorCode},
        {"Total Fail", Edit_RDTTotalFailCount},  {"Erase Fail", Edit_RDTEraseFailCount},
        {"Program Fail", Edit_RDTProgramFailCount}, {"Read Fail", Edit_RDTReadFailCount},
        {"Run Time", Edit_RDTRunTime},           {"Max Temperature", Edit_RDTMaxTemperature},
        {"FW Version", Edit_RDTFWVer}};
    int row = 0;
    for (const auto& [caption, edit] : summary) {
        layout->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        // The row moves on in this second call, so caption and edit share a row. Nine pairs leave
        // row at 9 for the grid of cells.
        layout->addWidget(edit, row++, 1, 1, 4);
    }
    // Channels run across and CEs run down: the headings take the current row and column ch + 1,
    // the cells the four rows below. Column 0 is left for the CE captions.
    for (int ch = 0; ch < 4; ++ch) {
        layout->addWidget(new QLabel(QStringLiteral("CH%1").arg(ch), this), row, ch + 1);
        for (int ce = 0; ce < 4; ++ce) {
            QLineEdit* cell = ReadOnlyEdit(this, QStringLiteral("Edit_RDTCH%1CE%2BadCount").arg(ch).arg(ce));
            // QLineEdit has no double-click signal, so the page watches the events of its cells
            // itself.
            cell->installEventFilter(this);
            // CH3/CE0 lands at 3 x 4 + 0 = 12. Show relies on the view's cells having this same
            // order.
            RdtBadCountEdits[static_cast<std::size_t>(ch * 4 + ce)] = cell;
            layout->addWidget(cell, row + 1 + ce, ch + 1);
        }
    }
    for (int ce = 0; ce < 4; ++ce) layout->addWidget(new QLabel(QStringLiteral("CE%1").arg(ce), this), row + 1 + ce, 0);
    // Steps over the channel headings and the four CE rows, from 9 to 14, where the settings list
    // goes.
    row += 5;
    layout->addWidget(ListView_RDTSetting, row++, 0, 1, 5);
    layout->addWidget(CMB_RdtSortType, row, 0, 1, 2);
    layout->addWidget(Label_RDTListViewSorting, row++, 2);
    layout->addWidget(MM_RdtBadInfo, row, 0, 1, 5);
}

// Replaces the texts of the page before, so it can be called again for each record. The view must
// hold a cell for each of the 16 edits, as they are read by the same index.
void TS_RDT::Show(const RdtPageView& page) {
    Edit_RDTResult->setText(QString::fromStdString(page.result));
    Paint(Edit_RDTResult, page.resultColour);
    Edit_RDTErrorCode->setText(QString::fromStdString(page.errorCode));
    Edit_RDTTotalFailCount->setText(QString::fromStdString(page.totalFailCount));
    Edit_RDTEraseFailCount->setText(QString::fromStdString(page.eraseFailCount));
    Edit_RDTProgramFailCount->setText(QString::fromStdString(page.programFailCount));
    Edit_RDTReadFailCount->setText(QString::fromStdString(page.readFailCount));
    Edit_RDTRunTime->setText(QString::fromStdString(page.runTime));
    Edit_RDTMaxTemperature->setText(QString::fromStdString(page.maxTemperature));
    Edit_RDTFWVer->setText(QString::fromStdString(page.firmwareVersion));
    // Rows are appended below, so the old ones have to go first; clear() also deletes their items,
    // which the tree owns.
    ListView_RDTSetting->clear();
    for (const RdtSettingRow& r : page.settingRows)
        ListView_RDTSetting->addTopLevelItem(
            new QTreeWidgetItem({QString::fromStdString(r.caption), QString::fromStdString(r.value)}));
    QStringList lines;
    for (const std::string& line : page.badInfoLines) lines.append(QString::fromStdString(line));
    // Setting the joined text at once replaces the old detail. No newline follows the last line,
    // so a filled memo has one block for each line.
    MM_RdtBadInfo->setPlainText(lines.join(QLatin1Char('\n')));
    for (std::size_t i = 0; i < RdtBadCountEdits.size(); ++i) {
        RdtBadCountEdits[i]->setText(QString::fromStdString(page.cells[i].text));
        Paint(RdtBadCountEdits[i], page.cells[i].colour);
        // More than a help text: a double click passes this string on, and the die dialog parses
        // it, so its format must stay intact.
        RdtBadCountEdits[i]->setToolTip(QString::fromStdString(page.cells[i].hint));
    }
    Edit1->setText(QString::fromStdString(page.entryCountText));
}

// Sees the events of the 16 cells before they do. A double click emits the stored hint if
// thresholds are on and the cell does not read "----".
bool TS_RDT::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* cell = qobject_cast<QLineEdit*>(watched);
        // Only judged cells open the dialog; "----" and plain counts carry no hint.
        if (cell && cellThresholdsOn && cell->text() != QStringLiteral("----"))
            emit JudgedCellDoubleClicked(cell->toolTip());
    }
    // The event is passed on even after the signal, so the edit still handles the double click in
    // its usual way.
    return QWidget::eventFilter(watched, event);
}

}  // namespace fabtool
