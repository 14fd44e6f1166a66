#include "BrisvelStationServer.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>

#include "platform/MessageService.h"

namespace fabtool::stations {

namespace {

constexpr const char* kReadPosted = "stationReadPosted";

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
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { PostRead(socket); });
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

void BrisvelStationServer::PostRead(QTcpSocket* socket) {
    // Commands 3, 7 and 8 rescan, start or stop with events pumped: the packet is handled in the
    // queue's turn, so a packet that arrives meanwhile waits for it instead of running inside it.
    if (socket->property(kReadPosted).toBool()) return;
    socket->setProperty(kReadPosted, true);
    QPointer<QTcpSocket> peer(socket);
    QPointer<BrisvelStationServer> self(this);
    queue_.Post([self, peer] {
        if (!self || !peer) return;
        peer->setProperty(kReadPosted, false);
        if (peer->bytesAvailable() <= 0) return;
        self->HandleStationPacket(peer);
        // Bytes that came while the packet was handled raise no read event of their own.
        if (peer && peer->bytesAvailable() > 0) self->PostRead(peer);
    });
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
