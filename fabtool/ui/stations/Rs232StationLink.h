#pragma once
// The serial station link of the Zov MP mode: the station controller sends "SCAN",
// "START_TEST <flags>" or "CLOSE_AP"; after the run the tool answers one result code per flag.
// The port is read on the UI thread as data arrives; a command is the bytes that arrive until
// the line has been quiet for 200 ms, at most 64 (a window counted from the first byte cuts a
// slowly typed command in two). Commands are handled one at a time, in the order they came, as
// the design's reader thread handed them over.
#include <QColor>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <string_view>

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
    void OnReadyRead();
    // The line has been quiet: the command is handed on, unless bytes are still waiting.
    void OnQuiet();
    // The command has ended (quiet line, or 64 bytes): it is handed on.
    void EndCommand();
    void OnError(QSerialPort::SerialPortError error);
    void HandleChunk(QByteArray chunk);

    StationWorkQueue& queue_;
    StationRunControl& control_;
    QSerialPort port_;
    Rs232Request request_;
    QByteArray command_;    // the bytes of the command being received
    QTimer quiet_;          // restarted by every byte of the command
};

}  // namespace fabtool::stations
