#pragma once
// The serial station link of the Zov MP mode: the station controller sends "SCAN",
// "START_TEST <flags>" or "CLOSE_AP"; after the run the tool answers one result code per flag.
// The port is read by a reader thread of the link's own, so that the command boundaries are the
// line's and not the UI thread's: a command is the bytes that arrive until the line has been
// quiet for 200 ms, at most 64 (a window counted from the first byte would cut a slowly typed
// command in two), however long the UI thread is busy meanwhile. Commands are handled on the UI
// thread one at a time, in the order they came.
#include <QColor>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <string>
#include <string_view>
#include <thread>

#include "Rs232Protocol.h"
#include "StationWorkQueue.h"

namespace fabtool::stations {

class Rs232StationLink : public QObject {
    Q_OBJECT
public:
    Rs232StationLink(StationWorkQueue& queue, StationRunControl& control, QObject* parent = nullptr);
    ~Rs232StationLink() override;

    // CheckBox_EnableRS232Click, checked: OpenComPort with 9600 baud, 8 data bits, 1 stop bit
    // and parity index 0 none, 1 odd, 2 even (3 mark, 4 space). "Connected" or "Connect Fail".
    bool Open(const QString& devicePath, int parityIndex);
    // Unchecked, or the main form closing (RS232RelatedHandleFree): "Standby".
    void Close();
    bool IsOpen() const { return port_.isOpen(); }

    // UARTSendCommand: the text's bytes, no terminator, in one write of at most 500 ms;
    // false when the port is closed, the text is longer than 512 bytes or the write fails.
    bool Send(std::string_view text);

    // ReportResultToRs232Host after a run ([OPTION] ZovMPMode on): stores each finished port's
    // result code and sends the reply when the port is open.
    void ReportRunResult(const StationRunOutcome& outcome);

    const Rs232Request& Request() const { return request_; }

signals:
    // Label_RS232CurrentStatus.
    void statusChanged(const QString& text, const QColor& color);
    // Edit_RS232RcvString: cleared, then the received command.
    void commandReceived(const QString& text);

private:
    // The reader thread: reads the port until stopped, cutting commands at a quiet line or 64
    // bytes, and hands each to the UI thread; a line that fails or hangs up ends it.
    void ReadLine(int fd, int stopFd);
    void StartReader(const std::string& devicePath);
    void StopReader();
    // The command has ended (quiet line, or 64 bytes): it is handed on, on the UI thread.
    void EndCommand(QByteArray command);
    // The device went away (a USB adapter pulled), on the UI thread.
    void LineLost();
    void OnError(QSerialPort::SerialPortError error);
    void HandleChunk(QByteArray chunk);

    StationWorkQueue& queue_;
    StationRunControl& control_;
    QSerialPort port_;
    Rs232Request request_;
    std::thread reader_;
    int readFd_ = -1;       // the reader thread's descriptor of the port
    int stopFd_ = -1;       // an eventfd that wakes the reader to end
};

}  // namespace fabtool::stations
