#pragma once
// The bad-block window: a drive's bad-block counts per CE, channel and plane.
#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace fabtool {

class TFM_BadInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFM_BadInfo(QWidget* parent = nullptr);

    QLabel* LB_DiskInfo;
    QPlainTextEdit* MM_BadInfo;

    void Fill(const std::string& diskInfo, const std::vector<std::string>& lines);
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
};

}  // namespace fabtool
