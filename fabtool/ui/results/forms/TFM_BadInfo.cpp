/*
 * Shows the disk text and the bad-block lines read-only, centred over the parent window. Fill puts
 * the text in and closing empties both boxes, so the caller has to fill the dialog again before
 * each showing. Both ways of closing, a close event and done, go through FormClose.
 */
#include "TFM_BadInfo.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace fabtool {

TFM_BadInfo::TFM_BadInfo(QWidget* parent)
    : QDialog(parent), LB_DiskInfo(new QLabel(this)), MM_BadInfo(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("FM_BadInfo"));
    setWindowTitle(QStringLiteral("Bad block information"));
    setModal(true);
    LB_DiskInfo->setObjectName(QStringLiteral("LB_DiskInfo"));
    MM_BadInfo->setObjectName(QStringLiteral("MM_BadInfo"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);
    LB_DiskInfo->setFont(tahoma);
    QFont consolas(QStringLiteral("Consolas"));
    consolas.setPixelSize(13);
    // If Consolas is not installed, the hint asks for another fixed-width font, which the column
    // layout of the lines depends on.
    consolas.setStyleHint(QFont::Monospace);
    MM_BadInfo->setFont(consolas);
    MM_BadInfo->setReadOnly(true);
    MM_BadInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LB_DiskInfo);
    layout->addWidget(MM_BadInfo, 1);
}

void TFM_BadInfo::Fill(const std::string& diskInfo, const std::vector<std::string>& lines) {
    LB_DiskInfo->setText(QString::fromStdString(diskInfo));
    // Appending adds to what is there, so the old text has to go first.
    MM_BadInfo->clear();
    for (const std::string& line : lines) MM_BadInfo->appendPlainText(QString::fromStdString(line));
}

void TFM_BadInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_BadInfo::FormShow() {
    const QWidget* main = parentWidget();
    // Without a parent there is nothing to centre on, and the position is left alone. With a
    // parent at x = 100 and 1000 wide, a 400 wide dialog moves to 100 + 300 = 400.
    if (!main) return;
    // Halves rounded toward zero, as integer division does.
    move(main->x() + (main->width() - width()) / 2, main->y() + (main->height() - height()) / 2);
}

void TFM_BadInfo::FormClose() {
    LB_DiskInfo->clear();
    MM_BadInfo->clear();
}

// QDialog's handler can reject a visible dialog and so reach done as well; clearing twice does no
// harm.
void TFM_BadInfo::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

// Esc rejects the dialog through done, so clearing here covers that route whether or not a close
// event comes.
void TFM_BadInfo::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace fabtool
