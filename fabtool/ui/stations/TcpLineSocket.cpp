#include "TcpLineSocket.h"

#include <sys/ioctl.h>

#include <string>

#include "platform/DebugOutput.h"

namespace fabtool::stations {

TcpLineSocket::~TcpLineSocket() = default;

void TcpLineSocket::Open() {
    socket_ = std::make_unique<QTcpSocket>();
    quiet_ = std::make_unique<QTimer>();
    quiet_->setSingleShot(true);
    quiet_->setInterval(kTcpMessageQuietMs);
    connect(quiet_.get(), &QTimer::timeout, this, &TcpLineSocket::OnQuiet);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &TcpLineSocket::OnReadyRead);
    connect(socket_.get(), &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { emit stateChanged(generation_, static_cast<int>(state)); });
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        emit errorOccurred(generation_, static_cast<int>(error));
        // A failed connection is closed: a report never goes to it.
        if (error != QAbstractSocket::RemoteHostClosedError) socket_->abort();
    });
}

void TcpLineSocket::ConnectTo(const QString& host, quint16 port, int generation) {
    if (!socket_) return;
    Abort();
    generation_ = generation;
    socket_->connectToHost(host, port);
}

void TcpLineSocket::Abort() {
    if (!socket_) return;
    // A new connection never finishes a message the last one left half sent.
    framer_.Reset();
    quiet_->stop();
    socket_->abort();
}

void TcpLineSocket::Write(const QByteArray& bytes) {
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->write(bytes);
}

void TcpLineSocket::Shutdown() {
    if (!socket_) return;
    socket_->disconnect(this);
    socket_->abort();
    socket_.reset();
    quiet_.reset();
}

void TcpLineSocket::OnReadyRead() {
    const QByteArray bytes = socket_->readAll();
    quiet_->stop();
    for (const TcpMessageFramer::Piece& piece :
         framer_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        TakePiece(piece);
    if (framer_.Pending()) quiet_->start();
}

void TcpLineSocket::OnQuiet() {
    // A thread held up past the quiet time may see the timer before the read event of bytes
    // that came in time: those bytes are no pause.
    int unread = 0;
    const qintptr descriptor = socket_->socketDescriptor();
    if (socket_->bytesAvailable() > 0 ||
        (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), FIONREAD, &unread) == 0 && unread > 0)) {
        OnReadyRead();
        return;
    }
    for (const TcpMessageFramer::Piece& piece : framer_.Quiet()) TakePiece(piece);
}

void TcpLineSocket::TakePiece(const TcpMessageFramer::Piece& piece) {
    if (piece.kind == TcpMessageFramer::Piece::Kind::OverBuffer) {
        emit messageShown("Over Buffer");
        return;
    }
    std::string_view message = piece.bytes;
    // The message is a text: it ends at its first zero byte.
    if (std::size_t zero = message.find('\0'); zero != std::string_view::npos) message = message.substr(0, zero);
    platform::DebugOutput("[TCP/IP]Receive:" + std::string(message) + ", Size:" + std::to_string(piece.bytes.size()));
    emit messageShown(QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
    switch (KindOfTcpClientMessage(message)) {
        case TcpClientMessageKind::TimeOut:
            // It reads only the flag count of the last request: the server hears at once,
            // whatever the rescan, Start, run or finish of that request is doing.
            Write(QByteArray::fromStdString(BuildTcpTimeOutReply(lastStart_)));
            return;
        case TcpClientMessageKind::StartTest: {
            // The flags are taken now, for a time-out that comes before the request's turn.
            TcpClientRequest incoming;
            (void)HandleTcpClientMessage(message, StationState{}, TcpClientSettings{enableNetConnect_}, incoming);
            lastStart_ = incoming;
            emit startTestRead(QByteArray(message.data(), static_cast<qsizetype>(message.size())));
            return;
        }
        case TcpClientMessageKind::Other: return;
    }
}

}  // namespace fabtool::stations
