#pragma once
// The station server (port 8246): a station program connects and exchanges the fixed binary
// packets of StationPacket.h. Non-blocking, on the UI thread; no state per client beyond its
// socket. Every peer's connect, error and disconnect is a line of the server's log.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include "StationPacket.h"
#include "StationSettings.h"
#include "StationWorkQueue.h"

class QTcpSocket;

namespace fabtool::stations {

class BrisvelStationServer : public QObject {
    Q_OBJECT
public:
    BrisvelStationServer(StationWorkQueue& queue, StationRunControl& control, QObject* parent = nullptr);
    ~BrisvelStationServer() override;

    // Listens on the endpoint's address (empty: every interface) and port; a port of 0 takes
    // any free one (tests). An address that is no address listens nowhere.
    bool Activate(const TcpEndpoint& endpoint);
    bool Activate(const TcpEndpoint& endpoint, quint16 port);
    void Deactivate();
    bool IsActive() const { return server_.isListening(); }
    quint16 ServerPort() const { return server_.serverPort(); }

signals:
    // MM_BrisvelTcp.
    void logLine(const QString& line);

private:
    void OnNewConnection();
    void PostRead(QTcpSocket* socket);
    void HandleStationPacket(QTcpSocket* socket);

    StationWorkQueue& queue_;
    StationRunControl& control_;
    QTcpServer server_;
};

}  // namespace fabtool::stations
