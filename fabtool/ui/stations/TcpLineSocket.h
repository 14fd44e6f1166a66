#pragma once
// The line server's socket on a thread of its own. The window's thread waits without reading
// events at times (Start writing its export set and syncing it to disk, a drive scan): a
// "@TIME_OUT+" must still be answered within a second, and it needs nothing of the window, only
// the flag count of the last "@START_TEST" read. So this thread reads the stream, cuts it into
// messages (TcpMessageFramer), answers a time-out itself and hands everything else to the
// window's thread by queued signals, in the order it came. Its functions are called on its own
// thread (queued from the client); the connection generation tags what it reports, so that the
// client can tell a stale report of a connection it has already left.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include "TcpClientProtocol.h"
#include "TcpMessageFramer.h"

namespace fabtool::stations {

class TcpLineSocket : public QObject {
    Q_OBJECT
public:
    explicit TcpLineSocket(bool enableNetConnect) : enableNetConnect_(enableNetConnect) {}
    ~TcpLineSocket() override;

    // On the socket's thread: its socket and quiet timer are made there.
    void Open();
    void ConnectTo(const QString& host, quint16 port, int generation);
    void Abort();
    void Write(const QByteArray& bytes);
    // Before the thread ends: the socket and the timer go while their thread still runs.
    void Shutdown();

signals:
    void stateChanged(int generation, int state);
    void errorOccurred(int generation, int error);
    // A message read (as the receive box shows it), or "Over Buffer".
    void messageShown(const QString& text);
    // A "@START_TEST" read: its rescan and Start are the window's to run.
    void startTestRead(const QByteArray& message);

private:
    void OnReadyRead();
    void OnQuiet();
    void TakePiece(const TcpMessageFramer::Piece& piece);

    const bool enableNetConnect_;
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<QTimer> quiet_;  // restarted by every byte while a message is gathered or dropped
    TcpMessageFramer framer_;
    TcpClientRequest lastStart_;  // the flags of the last "@START_TEST" read: "@TIME_OUT+" answers it
    int generation_ = 0;
};

}  // namespace fabtool::stations
