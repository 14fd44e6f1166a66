/*
 * Builds a tab of eight port panels side by side above a row of buttons, then writes into them
 * what callers hand over. The port methods check the port number and ignore one outside 0 to 7.
 * The status edit doubles as state: ShowPortScan writes its text and PortListed reads it back, so
 * both must use the same constants. The reading animation runs apart from the ports, with
 * readingTick_ carrying its position from one timer tick to the next.
 */
#include "TS_8PortRdtInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "RdtPortTables.h"

namespace fabtool {

// Each widget and the timer get a parent here, so Qt deletes them with the tab and the raw
// pointers need no delete.
TS_8PortRdtInfo::TS_8PortRdtInfo(QWidget* parent)
    : QWidget(parent),
      BTN_8PortRdtScan(new QPushButton(QStringLiteral("Scan Drive"), this)),
      BTN_8PortReadRdt(new QPushButton(QStringLiteral("All Port Detail"), this)),
      BTN_ClearSmart(new QPushButton(QStringLiteral("Clear Smart"), this)),
      LB_8PortRdtReading(new QLabel(QStringLiteral("Reading"), this)),
      TM_8PortRdtReading(new QTimer(this)) {
    setObjectName(QStringLiteral("TS_8PortRdtInfo"));
    BTN_8PortRdtScan->setObjectName(QStringLiteral("BTN_8PortRdtScan"));
    BTN_8PortReadRdt->setObjectName(QStringLiteral("BTN_8PortReadRdt"));
    BTN_ClearSmart->setObjectName(QStringLiteral("BTN_ClearSmart"));
    LB_8PortRdtReading->setObjectName(QStringLiteral("LB_8PortRdtReading"));
    LB_8PortRdtReading->hide();
    TM_8PortRdtReading->setObjectName(QStringLiteral("TM_8PortRdtReading"));
    // The interval is in milliseconds, so captions change twice a second once the timer is
    // started; the constructor leaves it stopped.
    TM_8PortRdtReading->setInterval(500);
    connect(TM_8PortRdtReading, &QTimer::timeout, this, &TS_8PortRdtInfo::TM_8PortRdtReadingTimer);

    auto* panels = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("PL_8PRdtPor%1").arg(i));
        auto* column = new QVBoxLayout(panel);
        LB_8PRdtPor[i] = new QLabel(QStringLiteral("Port%1").arg(i), panel);
        LB_8PRdtPor[i]->setObjectName(QStringLiteral("LB_8PRdtPor%1").arg(i));
        EDT_8PRdtPor[i] = new QLineEdit(panel);
        EDT_8PRdtPor[i]->setObjectName(QStringLiteral("EDT_8PRdtPor%1").arg(i));
        EDT_8PRdtPor[i]->setReadOnly(true);
        MM_8PRdtPor[i] = new QPlainTextEdit(panel);
        MM_8PRdtPor[i]->setObjectName(QStringLiteral("MM_8PRdtPor%1").arg(i));
        MM_8PRdtPor[i]->setReadOnly(true);
        column->addWidget(LB_8PRdtPor[i]);
        column->addWidget(EDT_8PRdtPor[i]);
        // The stretch of 1 gives spare height to the memo, while the label and the status edit
        // keep their own.
        column->addWidget(MM_8PRdtPor[i], 1);
        panels->addWidget(panel, 0, i);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BTN_8PortRdtScan);
    buttons->addWidget(BTN_8PortReadRdt);
    buttons->addWidget(BTN_ClearSmart);
    buttons->addWidget(LB_8PortRdtReading);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panels, 1);
    layout->addLayout(buttons);
}

void TS_8PortRdtInfo::ShowPortScan(int port, bool holdsDrive) {
    if (port < 0 || port >= 8) return;
    // Cleared for both outcomes, so the memo of an earlier read does not stand beside a new scan's
    // mark.
    MM_8PRdtPor[static_cast<std::size_t>(port)]->clear();
    QLineEdit* status = EDT_8PRdtPor[static_cast<std::size_t>(port)];
    if (holdsDrive) {
        status->setStyleSheet(QStringLiteral("color: green"));
        status->setText(QString::fromLatin1(kEightPortReady.data(), static_cast<int>(kEightPortReady.size())));
    } else {
        status->setText(QString::fromLatin1(kEightPortNone.data(), static_cast<int>(kEightPortNone.size())));
    }
}

// Compares the whole text, padding included, with the "None" constant. Other text counts as
// listed, also the empty edit before a first scan; a port out of range does not.
bool TS_8PortRdtInfo::PortListed(int port) const {
    if (port < 0 || port >= 8) return false;
    return EDT_8PRdtPor[static_cast<std::size_t>(port)]->text() !=
           QString::fromLatin1(kEightPortNone.data(), static_cast<int>(kEightPortNone.size()));
}

void TS_8PortRdtInfo::ShowPortMemo(int port, const RdtMemoText& memo) {
    if (port < 0 || port >= 8) return;
    QPlainTextEdit* box = MM_8PRdtPor[static_cast<std::size_t>(port)];
    box->clear();
    // Red and green are the two colours applied; with another value the box keeps the style of the
    // memo before.
    if (memo.colour == RdtTextColour::Red) box->setStyleSheet(QStringLiteral("color: red"));
    if (memo.colour == RdtTextColour::Green) box->setStyleSheet(QStringLiteral("color: green"));
    // The first line fills the empty block that clear() leaves and each further one adds a block,
    // so a filled memo has as many blocks as lines.
    for (const std::string& line : memo.lines) box->appendPlainText(QString::fromStdString(line));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Appending can leave the view at the end; moving the cursor to the start scrolls back to the
    // first line.
    box->moveCursor(QTextCursor::Start);
}

// Feeds the stored tick in and keeps the one returned, which is what moves the animation on. From
// tick 4 it stores 5 and shows "Reading.." hidden; the next call shows "Reading..." visible.
void TS_8PortRdtInfo::TM_8PortRdtReadingTimer() {
    const RdtReadingCaption next = NextRdtReadingCaption(readingTick_);
    readingTick_ = next.tick;
    LB_8PortRdtReading->setText(QString::fromStdString(next.caption));
    LB_8PortRdtReading->setVisible(next.visible);
}

}  // namespace fabtool
