#include "Rs232StationLink.h"

#include <QPointer>

#include <sys/ioctl.h>

#include <string>
#include <utility>

#include "platform/DebugOutput.h"

namespace fabtool::stations {

namespace {

bool ParityOf(int index, QSerialPort::Parity& parity) {
    switch (index) {
        case 0: parity = QSerialPort::NoParity; return true;
        case 1: parity = QSerialPort::OddParity; return true;
        case 2: parity = QSerialPort::EvenParity; return true;
        case 3: parity = QSerialPort::MarkParity; return true;
        case 4: parity = QSerialPort::SpaceParity; return true;
        default: return false;
    }
}

constexpr int kWriteTimeoutMs = 500;

}  // namespace

Rs232StationLink::Rs232StationLink(StationWorkQueue& queue, StationRunControl& control, QObject* parent)
    : QObject(parent), queue_(queue), control_(control) {
    connect(&port_, &QSerialPort::readyRead, this, &Rs232StationLink::OnReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &Rs232StationLink::OnError);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kRs232QuietMs);
    connect(&quiet_, &QTimer::timeout, this, &Rs232StationLink::OnQuiet);
}

Rs232StationLink::~Rs232StationLink() {
    port_.disconnect(this);
    port_.close();
}

bool Rs232StationLink::Open(const QString& devicePath, int parityIndex) {
    port_.close();
    quiet_.stop();
    command_.clear();
    QSerialPort::Parity parity{};
    bool ok = !devicePath.isEmpty() && ParityOf(parityIndex, parity);
    if (ok) {
        port_.setPortName(devicePath);
        port_.setReadBufferSize(1024);
        ok = port_.open(QIODevice::ReadWrite) && port_.setBaudRate(QSerialPort::Baud9600) &&
             port_.setDataBits(QSerialPort::Data8) && port_.setParity(parity) &&
             port_.setStopBits(QSerialPort::OneStop) && port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!ok) port_.close();
    }
    if (ok) emit statusChanged("Connected", Qt::green);
    else emit statusChanged("Connect Fail", Qt::red);
    return ok;
}

void Rs232StationLink::Close() {
    port_.close();
    quiet_.stop();
    command_.clear();
    emit statusChanged("Standby", Qt::black);
    emit commandReceived(QString());
}

bool Rs232StationLink::Send(std::string_view text) {
    if (!port_.isOpen() || text.size() > kRs232SendLimit) return false;
    auto size = static_cast<qint64>(text.size());
    if (port_.write(text.data(), size) != size) return false;
    return port_.waitForBytesWritten(kWriteTimeoutMs) || port_.bytesToWrite() == 0;
}

void Rs232StationLink::ReportRunResult(const StationRunOutcome& outcome) {
    StoreRs232Results(outcome, request_);
    if (port_.isOpen()) Send(BuildRs232ResultReply(request_));
}

void Rs232StationLink::OnReadyRead() {
    // The serial port hands over whatever the line has carried so far, often a byte or a few:
    // a command is what comes until the line is quiet, at most 64 bytes.
    while (port_.bytesAvailable() > 0) {
        command_ += port_.read(static_cast<qint64>(kRs232ChunkSize) - command_.size());
        if (command_.size() >= static_cast<qsizetype>(kRs232ChunkSize)) EndCommand();
    }
    if (command_.isEmpty()) quiet_.stop();
    else quiet_.start();
}

void Rs232StationLink::OnQuiet() {
    // A loop held up past the quiet time may see the timer before the read event of bytes that
    // came in time: those bytes are no pause.
    if (port_.bytesAvailable() > 0) {
        OnReadyRead();
        return;
    }
    int unread = 0;
    if (port_.handle() >= 0 && ::ioctl(port_.handle(), FIONREAD, &unread) == 0 && unread > 0) {
        quiet_.start();
        return;
    }
    EndCommand();
}

void Rs232StationLink::EndCommand() {
    quiet_.stop();
    if (command_.isEmpty()) return;
    QByteArray command = std::move(command_);
    command_.clear();
    // Handled in the queue's turn: its rescan or Start pumps events, and the next command must
    // wait for it rather than run inside it.
    QPointer<Rs232StationLink> self(this);
    queue_.Post([self, command] {
        if (self) self->HandleChunk(command);
    });
}

void Rs232StationLink::HandleChunk(QByteArray chunk) {
    const qsizetype size = chunk.size();
    // The command is a text: it ends at its first zero byte.
    if (qsizetype zero = chunk.indexOf('\0'); zero >= 0) chunk.truncate(zero);
    emit commandReceived(QString());
    platform::DebugOutput("[MainForm RS232]Receive:" + chunk.toStdString() + ", Size:" + std::to_string(size));
    emit commandReceived(QString::fromLatin1(chunk));
    StationActions actions =
        HandleRs232Command(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())),
                           control_.Snapshot(), request_);
    QPointer<Rs232StationLink> self(this);
    queue_.Submit(std::move(actions), [self](std::string_view reply) {
        if (self) self->Send(reply);
    });
}

void Rs232StationLink::OnError(QSerialPort::SerialPortError error) {
    // A device that went away (a USB adapter pulled) would otherwise signal without end.
    if (error == QSerialPort::ResourceError && port_.isOpen()) {
        port_.close();
        emit statusChanged("Connect Fail", Qt::red);
    }
}

}  // namespace fabtool::stations
