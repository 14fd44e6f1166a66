#pragma once
// The tool as a client of a line server: the server sends "@START_TEST <flags>+" or
// "@TIME_OUT+"; after the run the tool sends "@TEST_DONE <words>+". Socket events run on the
// UI thread. The bytes are read as they come and cut into messages (TcpMessageFramer), each
// handled once, whole, in the order it came. A connection that drops or fails clears the station socket, so a report never
// goes to a peer that is gone and the status never reads "Connected" after the loss.
#include <QColor>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

#include "StationSettings.h"
#include "StationWorkQueue.h"
#include "TcpClientProtocol.h"
#include "TcpMessageFramer.h"

namespace fabtool::stations {

class TcpStationClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool enableNetConnect = false;  // [FUNCTION] ENABLENETCONNECT
        bool autoConnectNet = false;    // [FUNCTION] AUTOCONNECTNET: report after every run
    };
    TcpStationClient(StationWorkQueue& queue, StationRunControl& control, Options options,
                     QObject* parent = nullptr);
    ~TcpStationClient() override;

    // Button_ConnectTCPIPClick: an active socket is closed; otherwise it connects to endpoint.
    void ToggleConnection(const TcpEndpoint& endpoint);
    void ConnectTo(const TcpEndpoint& endpoint);
    void Disconnect();
    // TcpStationSocket is set: connected and not lost since.
    bool IsConnected() const { return connected_; }
    // The socket is connecting or connected: Connect closes it.
    bool IsActive() const { return socket_.state() != QAbstractSocket::UnconnectedState; }

    // First show with AUTOCONNECTNET: every port not named.
    void ResetRequests() { request_.requests.fill(kTcpNotNamed); }

    // NormalMPFinishHandle with AUTOCONNECTNET on: stores the result words of the ports that
    // ran and, when the last "@START_TEST" had a count other than 0 and the socket is
    // connected, sends "@TEST_DONE".
    void ReportRunResult(const StationRunOutcome& outcome);

    const TcpClientRequest& Request() const { return request_; }

signals:
    // Label_CurrentTCPIPStatus: "Connectting", "Connected", "Disconnect", "Error".
    void statusChanged(const QString& text, const QColor& color);
    // Edit_TCPRcvString: the received message, "Over Buffer", or empty when cleared.
    void messageReceived(const QString& text);

private:
    // A read event takes every byte waiting and frames it; each message it completes is
    // handled in the queue's turn, never inside the event: a message's Start or rescan pumps
    // events.
    void OnReadyRead();
    // The line has been quiet since the last byte: text without its "+" is a message.
    void OnQuiet();
    void PostPieces(std::vector<TcpMessageFramer::Piece> pieces);
    void HandlePiece(const TcpMessageFramer::Piece& piece);
    void OnStateChanged(QAbstractSocket::SocketState state);
    void OnError(QAbstractSocket::SocketError error);
    bool Send(std::string_view text);

    StationWorkQueue& queue_;
    StationRunControl& control_;
    Options options_;
    QTcpSocket socket_;
    bool connected_ = false;
    TcpMessageFramer framer_;
    QTimer quiet_;  // restarted by every byte while a message is gathered or dropped
    TcpClientRequest request_;
};

}  // namespace fabtool::stations
