#include "TcpStationClient.h"

#include <QPointer>

#include <sys/ioctl.h>

#include "platform/DebugOutput.h"

namespace fabtool::stations {

TcpStationClient::TcpStationClient(StationWorkQueue& queue, StationRunControl& control, Options options,
                                   QObject* parent)
    : QObject(parent), queue_(queue), control_(control), options_(options) {
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpStationClient::OnReadyRead);
    connect(&socket_, &QTcpSocket::stateChanged, this, &TcpStationClient::OnStateChanged);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpStationClient::OnError);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kTcpMessageQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &TcpStationClient::OnQuiet);
}

TcpStationClient::~TcpStationClient() {
    // Closing the socket signals a state change; by now nobody may hear of it.
    socket_.disconnect(this);
    socket_.abort();
}

void TcpStationClient::ToggleConnection(const TcpEndpoint& endpoint) {
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        Disconnect();
        emit messageReceived(QString());
        return;
    }
    ConnectTo(endpoint);
}

void TcpStationClient::ConnectTo(const TcpEndpoint& endpoint) {
    if (!endpoint.valid) {
        emit statusChanged("Error", Qt::red);
        return;
    }
    // A new connection never finishes a message the last one left half sent.
    framer_.Reset();
    quiet_.stop();
    socket_.connectToHost(QString::fromStdString(endpoint.host), endpoint.port);
}

void TcpStationClient::Disconnect() {
    socket_.abort();
    connected_ = false;
    framer_.Reset();
    quiet_.stop();
}

void TcpStationClient::OnStateChanged(QAbstractSocket::SocketState state) {
    switch (state) {
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            emit statusChanged("Connectting", Qt::black);
            break;
        case QAbstractSocket::ConnectedState:
            connected_ = true;
            emit statusChanged("Connected", Qt::green);
            break;
        case QAbstractSocket::UnconnectedState:
            if (connected_) {
                connected_ = false;
                emit statusChanged("Disconnect", Qt::black);
            }
            break;
        default: break;
    }
}

void TcpStationClient::OnError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // the state change tells it
    connected_ = false;
    emit statusChanged("Error", Qt::red);
    socket_.abort();
    emit messageReceived(QString());
}

void TcpStationClient::OnReadyRead() {
    const QByteArray bytes = socket_.readAll();
    quiet_.stop();
    PostPieces(framer_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    if (framer_.Pending()) quiet_.start();
}

void TcpStationClient::OnQuiet() {
    // A loop held up past the quiet time may see the timer before the read event of bytes that
    // came in time: those bytes are no pause.
    int unread = 0;
    const qintptr descriptor = socket_.socketDescriptor();
    if (socket_.bytesAvailable() > 0 || (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), FIONREAD, &unread) == 0 && unread > 0)) {
        OnReadyRead();
        return;
    }
    PostPieces(framer_.Quiet());
}

void TcpStationClient::PostPieces(std::vector<TcpMessageFramer::Piece> pieces) {
    QPointer<TcpStationClient> self(this);
    for (TcpMessageFramer::Piece& piece : pieces) {
        queue_.Post([self, piece = std::move(piece)] {
            if (self) self->HandlePiece(piece);
        });
    }
}

void TcpStationClient::HandlePiece(const TcpMessageFramer::Piece& piece) {
    if (piece.kind == TcpMessageFramer::Piece::Kind::OverBuffer) {
        request_.results.fill(0);
        emit messageReceived("Over Buffer");
        return;
    }
    std::string_view message = piece.bytes;
    // The message is a text: it ends at its first zero byte.
    if (std::size_t zero = message.find('\0'); zero != std::string_view::npos) message = message.substr(0, zero);
    platform::DebugOutput("[TCP/IP]Receive:" + std::string(message) + ", Size:" + std::to_string(piece.bytes.size()));
    emit messageReceived(QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
    StationActions actions =
        HandleTcpClientMessage(message, control_.Snapshot(), TcpClientSettings{options_.enableNetConnect}, request_);
    QPointer<TcpStationClient> self(this);
    queue_.Submit(std::move(actions), [self](std::string_view reply) {
        if (self) self->Send(reply);
    });
}

bool TcpStationClient::Send(std::string_view text) {
    if (!connected_) return false;
    auto size = static_cast<qint64>(text.size());
    return socket_.write(text.data(), size) == size;
}

void TcpStationClient::ReportRunResult(const StationRunOutcome& outcome) {
    StoreTcpResults(outcome, request_);
    if (options_.autoConnectNet && request_.count != 0) Send(BuildTcpTestDone(request_));
}

}  // namespace fabtool::stations
