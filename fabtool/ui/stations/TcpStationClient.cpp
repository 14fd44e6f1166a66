/*
 * Runs the window's side of the line-server link: connect, abort and write calls are queued to a
 * socket object on a second thread, and that object's signals come back to this one. generation_
 * ties the two together, since a report counts only while it carries the current connection's
 * number. A start request passes from OnStartTestRead through the work queue to StartInTurn, which
 * makes it the request that ReportRunResult later fills and answers.
 */
#include "TcpStationClient.h"

#include <QAbstractSocket>
#include <QPointer>

#include "TcpLineSocket.h"

namespace fabtool::stations {

TcpStationClient::TcpStationClient(StationWorkQueue& queue, StationRunControl& control, Options options,
                                   QObject* parent)
    : QObject(parent), queue_(queue), control_(control), options_(options) {
    thread_.setObjectName("TCP/IP line");
    // It gets no parent, because Qt refuses to move an object with a parent to another thread; the
    // destructor deletes it instead.
    line_ = new TcpLineSocket(options.enableNetConnect);
    line_->moveToThread(&thread_);
    // started is emitted on the new thread before its event loop runs, so the socket exists by the
    // time a queued ConnectTo is delivered.
    connect(&thread_, &QThread::started, line_, &TcpLineSocket::Open);
    connect(line_, &TcpLineSocket::stateChanged, this, &TcpStationClient::OnStateChanged);
    connect(line_, &TcpLineSocket::errorOccurred, this, &TcpStationClient::OnError);
    connect(line_, &TcpLineSocket::messageShown, this, &TcpStationClient::messageReceived);
    connect(line_, &TcpLineSocket::startTestRead, this, &TcpStationClient::OnStartTestRead);
    thread_.start();
}

TcpStationClient::~TcpStationClient() {
    // What the socket still reports has nobody to hear it; it closes on its own thread.
    line_->disconnect(this);
    // The call blocks until the socket and timer are gone, and it needs the line thread's event
    // loop to run it, so it has to come before quit().
    QMetaObject::invokeMethod(line_, [line = line_] { line->Shutdown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete line_;
}

void TcpStationClient::ToggleConnection(const TcpEndpoint& endpoint) {
    if (active_) {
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
    // Reconnecting from 3 to 4, the line aborts the old socket while still tagging with 3, so that
    // "unconnected" report is ignored and can't clear active_ for the new attempt.
    const int generation = ++generation_;
    active_ = true;
    QMetaObject::invokeMethod(
        line_,
        [line = line_, host = QString::fromStdString(endpoint.host), port = endpoint.port, generation] {
            line->ConnectTo(host, port, generation);
        },
        Qt::QueuedConnection);
}

void TcpStationClient::Disconnect() {
    // Whatever the socket still reports of this connection is stale from here.
    ++generation_;
    active_ = false;
    if (connected_) emit statusChanged("Disconnect", Qt::black);
    connected_ = false;
    QMetaObject::invokeMethod(line_, [line = line_] { line->Abort(); }, Qt::QueuedConnection);
}

void TcpStationClient::OnStateChanged(int generation, int state) {
    if (generation != generation_) return;
    switch (static_cast<QAbstractSocket::SocketState>(state)) {
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            emit statusChanged("Connectting", Qt::black);
            break;
        case QAbstractSocket::ConnectedState:
            connected_ = true;
            emit statusChanged("Connected", Qt::green);
            break;
        case QAbstractSocket::UnconnectedState:
            active_ = false;
            // After an error connected_ is already false, so the "Error" status is not replaced by
            // "Disconnect".
            if (connected_) {
                connected_ = false;
                emit statusChanged("Disconnect", Qt::black);
            }
            break;
        default: break;
    }
}

void TcpStationClient::OnError(int generation, int error) {
    if (generation != generation_) return;
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // the state change tells it
    connected_ = false;
    active_ = false;
    emit statusChanged("Error", Qt::red);
    emit messageReceived(QString());
}

void TcpStationClient::OnStartTestRead(const QByteArray& message) {
    // The flags stay in a local until the request's turn, because a run still under way reports
    // with request_.
    TcpClientRequest incoming;
    StationActions actions =
        HandleTcpClientMessage(std::string_view(message.constData(), static_cast<std::size_t>(message.size())),
                               control_.Snapshot(), TcpClientSettings{options_.enableNetConnect}, incoming);
    if (options_.autoConnectNet && incoming.count != 0) {
        // A Start that begins nothing (no port to run, the barcode step left, Start refused) has
        // no finish to report it: the server hears at once that none of its ports ran.
        TcpClientRequest unrun = incoming;
        // With no port run, flags "101" give FFFF, 0000 and FFFF: only the ports asked for are
        // marked as not run.
        StoreTcpResults(StationRunOutcome{}, unrun);
        actions.push_back({StationAction::Kind::ReplyUnlessStarted, 0, 0, BuildTcpTestDone(unrun)});
    }
    QPointer<TcpStationClient> self(this);
    queue_.Post([self, incoming, actions = std::move(actions)]() mutable {
        if (self) self->StartInTurn(incoming, std::move(actions));
    });
}

void TcpStationClient::StartInTurn(const TcpClientRequest& request, StationActions actions) {
    request_ = request;
    QPointer<TcpStationClient> self(this);
    // The one reply of a start request is its answer when nothing started: it is answered
    // then, once, and no later run reports it again.
    queue_.Submit(std::move(actions), [self](std::string_view reply) {
        if (!self) return;
        self->Send(reply);
        // A fresh request has count 0, which ReportRunResult takes as nothing to send.
        self->request_ = TcpClientRequest{};
    });
}

bool TcpStationClient::Send(std::string_view text) {
    if (!connected_) return false;
    // The bytes are copied because the queued write runs after this call has returned, when the
    // viewed text may be gone.
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QMetaObject::invokeMethod(line_, [line = line_, bytes] { line->Write(bytes); }, Qt::QueuedConnection);
    return true;
}

void TcpStationClient::ReportRunResult(const StationRunOutcome& outcome) {
    // request_ is kept after the report, so a further run answers under the same flags until
    // another start request replaces them.
    StoreTcpResults(outcome, request_);
    if (options_.autoConnectNet && request_.count != 0) Send(BuildTcpTestDone(request_));
}

}  // namespace fabtool::stations
