#include "TcpStationClient.h"

#include <algorithm>

#include <QPointer>

namespace fabtool::stations {

TcpStationClient::TcpStationClient(StationWorkQueue& queue, StationRunControl& control, Options options,
                                   QObject* parent)
    : QObject(parent), queue_(queue), control_(control), options_(options) {
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpStationClient::OnReadyRead);
    connect(&socket_, &QTcpSocket::stateChanged, this, &TcpStationClient::OnStateChanged);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpStationClient::OnError);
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
    socket_.connectToHost(QString::fromStdString(endpoint.host), endpoint.port);
}

void TcpStationClient::Disconnect() {
    socket_.abort();
    connected_ = false;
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
    if (readPosted_) return;
    readPosted_ = true;
    QPointer<TcpStationClient> self(this);
    queue_.Post([self] {
        if (self) self->ReadMessage();
    });
}

void TcpStationClient::ReadMessage() {
    readPosted_ = false;
    HandleMessage();
    // Bytes that came while the message was handled raise no read event of their own: they
    // are the next message.
    if (socket_.bytesAvailable() > 0) OnReadyRead();
}

void TcpStationClient::HandleMessage() {
    qint64 waiting = socket_.bytesAvailable();
    if (waiting <= 0) return;
    if (waiting > static_cast<qint64>(kTcpClientMessageLimit)) {
        // Not processed; read off all the same, or the data would sit in front of the next message.
        request_.results.fill(0);
        socket_.readAll();
        emit messageReceived("Over Buffer");
        return;
    }
    QByteArray message = socket_.readAll();
    if (qsizetype zero = message.indexOf('\0'); zero >= 0) message.truncate(zero);
    emit messageReceived(QString::fromLatin1(message));
    const std::string_view text(message.constData(), static_cast<std::size_t>(message.size()));
    // A "@START_TEST" fills a request of its own: a run still going on keeps its flags and count
    // for its report, and the new request takes force when its Start comes.
    const bool start = text.find("@START_TEST") != std::string_view::npos;
    TcpClientRequest incoming;
    request_.results.fill(0);
    StationActions actions = HandleTcpClientMessage(text, control_.Snapshot(), TcpClientSettings{options_.enableNetConnect},
                                                    start ? incoming : request_);
    if (start) {
        const int number = nextRequest_++;
        waiting_.emplace(number, incoming);
        auto startAt = std::find_if(actions.begin(), actions.end(), [](const StationAction& a) {
            return a.kind == StationAction::Kind::StartSelected || a.kind == StationAction::Kind::StartRun;
        });
        actions.insert(startAt, StationAction{StationAction::Kind::TakeRequest, 0, number, {}});
    }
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

void TcpStationClient::TakeRequest(int request) {
    auto it = waiting_.find(request);
    if (it == waiting_.end()) return;
    request_ = it->second;
    waiting_.erase(it);
}

void TcpStationClient::ReportRunResult(const StationRunOutcome& outcome) {
    StoreTcpResults(outcome, request_);
    if (options_.autoConnectNet && request_.count != 0) Send(BuildTcpTestDone(request_));
}

}  // namespace fabtool::stations
