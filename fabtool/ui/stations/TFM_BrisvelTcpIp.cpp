/*
 * Puts a read-only log window around the station server and passes the work queue and the run
 * controller on to it.
 */
#include "TFM_BrisvelTcpIp.h"

#include <QVBoxLayout>

namespace fabtool::stations {

// Qt::Window makes this a window of its own even when it has a parent.
TFM_BrisvelTcpIp::TFM_BrisvelTcpIp(StationWorkQueue& queue, StationRunControl& control, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("FM_BrisvelTcpIp");
    setWindowTitle("FM_BrisvelTcpIp");
    MM_BrisvelTcp = new QPlainTextEdit(this);
    MM_BrisvelTcp->setObjectName("MM_BrisvelTcp");
    MM_BrisvelTcp->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MM_BrisvelTcp);
    BrisvelSocket = new BrisvelStationServer(queue, control, this);
    BrisvelSocket->setObjectName("BrisvelSocket");
    // Each line the server logs is appended as a new paragraph, so the log grows downwards.
    connect(BrisvelSocket, &BrisvelStationServer::logLine, MM_BrisvelTcp, &QPlainTextEdit::appendPlainText);
}

}  // namespace fabtool::stations
