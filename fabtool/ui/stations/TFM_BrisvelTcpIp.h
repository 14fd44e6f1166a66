#pragma once
// The station server's form: its connection log and the server socket. The main form creates
// it, activates the socket at its first showing when [FUNCTION] EnableBrisvelTcpIp is on and
// shows it from Button2.
#include <QPlainTextEdit>
#include <QWidget>

#include "BrisvelStationServer.h"

namespace fabtool::stations {

class TFM_BrisvelTcpIp : public QWidget {
    Q_OBJECT
public:
    TFM_BrisvelTcpIp(StationWorkQueue& queue, StationRunControl& control, QWidget* parent = nullptr);

    QPlainTextEdit* MM_BrisvelTcp;
    BrisvelStationServer* BrisvelSocket;
};

}  // namespace fabtool::stations
