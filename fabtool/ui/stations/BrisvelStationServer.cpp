#include "BrisvelStationServer.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>

#include "platform/MessageService.h"

namespace fabtool::stations {

namespace {

QString Stamp() { return QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss"); }

}  // namespace

BrisvelStationServer::BrisvelStationServer(StationWorkQueue& queue, StationRunControl& control, QObject* parent)
    : QObject(parent), queue_(queue), control_(control) {
    connect(&server_, &QTcpServer::newConnection, this, &BrisvelStationServer::OnNewConnection);
}

BrisvelStationServer::~BrisvelStationServer() {
    // The peers' sockets are children: their closing must not reach a log that is going away.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        socket->abort();
    }
    server_.close();
}

bool BrisvelStationServer::Activate(const TcpEndpoint& endpoint) { return Activate(endpoint, endpoint.port); }

bool BrisvelStationServer::Activate(const TcpEndpoint& endpoint, quint16 port) {
    QHostAddress address = QHostAddress::Any;
    if (!endpoint.host.empty() && !address.setAddress(QString::fromStdString(endpoint.host))) {
        emit logLine(QString("Socket listen fail : %1 is no address => %2")
                         .arg(QString::fromStdString(endpoint.host), Stamp()));
        return false;
    }
    if (!server_.listen(address, port)) {
        emit logLine(QString("Socket listen fail : %1 => %2").arg(server_.errorString(), Stamp()));
        return false;
    }
    return true;
}

void BrisvelStationServer::Deactivate() {
    server_.close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->abort();
}

void BrisvelStationServer::OnNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        emit logLine("Socket connect : => " + Stamp());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { HandleStationPacket(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // A peer closing its end is a disconnect, logged as one.
            if (error == QAbstractSocket::RemoteHostClosedError) return;
            emit logLine(QString("Socket Error : %1 => %2").arg(static_cast<int>(error)).arg(Stamp()));
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            emit logLine("Socket disconnect : => " + Stamp());
            socket->deleteLater();
        });
    }
}

void BrisvelStationServer::HandleStationPacket(QTcpSocket* socket) {
    qint64 waiting = socket->bytesAvailable();
    if (waiting <= 0) {
        platform::ShowMessage("Recevied data but len = 0", "Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error);
        return;
    }
    // One read is one packet. Bytes past the 2,048 of a packet are read off and dropped, so a
    // too-long message can neither overrun the packet nor pose as the next one.
    QByteArray packet = socket->read(static_cast<qint64>(kStationPacketSize));
    socket->readAll();
    StationActions actions = fabtool::stations::HandleStationPacket(
        std::span(reinterpret_cast<const std::uint8_t*>(packet.constData()), static_cast<std::size_t>(packet.size())),
        control_.Snapshot());
    QPointer<QTcpSocket> peer(socket);
    queue_.Submit(std::move(actions), [peer](std::string_view reply) {
        if (peer && peer->state() == QAbstractSocket::ConnectedState)
            peer->write(reply.data(), static_cast<qint64>(reply.size()));
    });
}

}  // namespace fabtool::stations
