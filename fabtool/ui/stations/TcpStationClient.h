#pragma once
// The tool as a client of a line server: the server sends "@START_TEST <flags>+" or
// "@TIME_OUT+"; after the run the tool sends "@TEST_DONE <words>+". The socket lives on a thread
// of its own (TcpLineSocket), which cuts the stream into messages and answers a time-out at once;
// the window's thread shows each message and runs a start request's rescan and Start in the
// queue's turn. A connection that drops or fails clears the station socket, so a report never
// goes to a peer that is gone and the status never reads "Connected" after the loss.
#include <QColor>
#include <QObject>
#include <QString>
#include <QThread>

#include "StationSettings.h"
#include "StationWorkQueue.h"
#include "TcpClientProtocol.h"

namespace fabtool::stations {

class TcpLineSocket;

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
    bool IsActive() const { return active_; }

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
    void OnStateChanged(int generation, int state);
    void OnError(int generation, int error);
    // A "@START_TEST" was read: its rescan and Start run in the queue's turn, never inside the
    // event that brought it (they pump events), and its flags are then the request in force.
    void OnStartTestRead(const QByteArray& message);
    void StartInTurn(const TcpClientRequest& request, StationActions actions);
    bool Send(std::string_view text);

    StationWorkQueue& queue_;
    StationRunControl& control_;
    Options options_;
    QThread thread_;
    TcpLineSocket* line_ = nullptr;  // lives on thread_
    int generation_ = 0;             // the connection the socket's reports must name to count
    bool active_ = false;
    bool connected_ = false;
    TcpClientRequest request_;  // the request whose run reports next
};

}  // namespace fabtool::stations
