/*
 * Shows one port's final status and report, rebuilt each time the dialog appears. The owner
 * supplies the callbacks with SetSource and the port with SetReportPort before showing it.
 * FormShow then gathers the inputs, lets BuildReportStatus turn them into text and puts that into
 * the boxes.
 */
#include "TFM_ReportStatus.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace fabtool {

TFM_ReportStatus::TFM_ReportStatus(QWidget* parent)
    : QDialog(parent), Edit_Status(new QLineEdit(this)), Memo_Information(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("FM_ReportStatus"));
    setModal(true);
    resize(554, 529);
    Edit_Status->setObjectName(QStringLiteral("Edit_Status"));
    Memo_Information->setObjectName(QStringLiteral("Memo_Information"));
    QFont consolas(QStringLiteral("Consolas"));
    consolas.setPixelSize(13);
    consolas.setStyleHint(QFont::Monospace);
    Edit_Status->setFont(consolas);
    Edit_Status->setReadOnly(true);
    // Stays until a showing whose view sets boxesTouched replaces it.
    Edit_Status->setText(QStringLiteral("Ready"));
    Memo_Information->setFont(consolas);
    Memo_Information->setReadOnly(true);
    Memo_Information->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Status / ErrorCode :"), this));
    layout->addWidget(Edit_Status);
    layout->addWidget(new QLabel(QStringLiteral("Information :"), this));
    // The stretch factor gives the memo the extra height when the dialog is enlarged.
    layout->addWidget(Memo_Information, 1);
}

void TFM_ReportStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_ReportStatus::FormShow() {
    Memo_Information->clear();
    // Calling an empty std::function throws, so each callback is tested first. Missing ones give a
    // default row, an empty caption and no per-plane counts.
    const PortResultView row = source_.row ? source_.row(port_) : PortResultView{};
    const std::string caption = source_.statusCaption ? source_.statusCaption(port_) : std::string();
    const bool byPlane = source_.showBadBlockByPlane && source_.showBadBlockByPlane();
    const ReportStatusView view = BuildReportStatus(port_, row, caption, byPlane);
    setWindowTitle(QString::fromStdString(view.caption));
    // When the view leaves the boxes alone, the memo stays empty from the clear above, Edit_Status
    // keeps its earlier text, and only the window title is new.
    if (view.boxesTouched) {
        Edit_Status->setText(QString::fromStdString(view.status));
        // The report's lines end in CR LF; the memo shows each as one line.
        Memo_Information->setPlainText(QString::fromStdString(view.information).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    QApplication::processEvents();
}

}  // namespace fabtool
