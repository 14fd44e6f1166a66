#pragma once
// The "8P RDT Result" tab: eight port panels with a status edit and a memo each, the scan, read
// and clear buttons and the reading animation. Thin: the texts come from the RDT views.
#include <QWidget>
#include <array>

#include "RdtTexts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace fabtool {

class TS_8PortRdtInfo : public QWidget {
    Q_OBJECT
public:
    explicit TS_8PortRdtInfo(QWidget* parent = nullptr);

    std::array<QLabel*, 8> LB_8PRdtPor{};
    std::array<QLineEdit*, 8> EDT_8PRdtPor{};
    std::array<QPlainTextEdit*, 8> MM_8PRdtPor{};
    QPushButton* BTN_8PortRdtScan;
    QPushButton* BTN_8PortReadRdt;
    QPushButton* BTN_ClearSmart;
    QLabel* LB_8PortRdtReading;
    QTimer* TM_8PortRdtReading;

    // The scan's mark of a port: green "Ready" with a drive, "None" without (colour kept).
    void ShowPortScan(int port, bool holdsDrive);
    bool PortListed(int port) const;
    void ShowPortMemo(int port, const RdtMemoText& memo);
    void TM_8PortRdtReadingTimer();
    int readingTick() const { return readingTick_; }
    void ResetReadingTick() { readingTick_ = 0; }

private:
    int readingTick_ = 0;
};

}  // namespace fabtool
