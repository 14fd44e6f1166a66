#pragma once
// The report-status dialog: a port's final status text and its report, built on every showing
// from the port's result row.
#include <QDialog>
#include <functional>
#include <string>

#include "ReportStatusText.h"

class QLineEdit;
class QPlainTextEdit;

namespace fabtool {

class TFM_ReportStatus : public QDialog {
    Q_OBJECT
public:
    // Where a showing reads the port's row, its status label's caption and the per-plane option.
    struct Source {
        std::function<PortResultView(int port)> row;
        std::function<std::string(int port)> statusCaption;
        std::function<bool()> showBadBlockByPlane;
    };

    explicit TFM_ReportStatus(QWidget* parent = nullptr);
    void SetSource(Source source) { source_ = std::move(source); }
    void SetReportPort(int port) { port_ = port; }

    QLineEdit* Edit_Status;
    QPlainTextEdit* Memo_Information;

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Source source_;
    int port_ = 0;
};

}  // namespace fabtool
