/*
 * Runs the serial line on two threads. The reader thread polls its own descriptor, cuts the bytes
 * into commands and posts them to the link's thread; there EndCommand queues each one, HandleChunk
 * turns it into actions, and replies leave through port_. The reader never touches request_, which
 * HandleChunk fills and ReportRunResult completes. The reader is stopped before the port is closed
 * or opened anew.
 */
#include "Rs232StationLink.h"

#include <QPointer>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <string>
#include <utility>

#include "platform/DebugOutput.h"

namespace fabtool::stations {

namespace {

// An index outside 0 to 4, such as the -1 of a list without a choice, gives false, and Open then
// fails before it touches the device.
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
    connect(&port_, &QSerialPort::errorOccurred, this, &Rs232StationLink::OnError);
}

Rs232StationLink::~Rs232StationLink() {
    // Destroying a std::thread that is still joinable ends the program, so the reader is joined
    // before the members go.
    StopReader();
    port_.disconnect(this);
    port_.close();
}

// An earlier connection is ended first. Success needs a known parity, every line setting accepted
// and a running reader; if one is missing the port is closed again, so IsOpen agrees with the
// status shown.
bool Rs232StationLink::Open(const QString& devicePath, int parityIndex) {
    StopReader();
    port_.close();
    QSerialPort::Parity parity{};
    bool ok = !devicePath.isEmpty() && ParityOf(parityIndex, parity);
    if (ok) {
        port_.setPortName(devicePath);
        // The port object sets the line up and writes; the reader thread reads a descriptor of
        // its own on the same device.
        ok = port_.open(QIODevice::WriteOnly) && port_.setBaudRate(QSerialPort::Baud9600) &&
             port_.setDataBits(QSerialPort::Data8) && port_.setParity(parity) &&
             port_.setStopBits(QSerialPort::OneStop) && port_.setFlowControl(QSerialPort::NoFlowControl);
        if (ok) StartReader(devicePath.toStdString());
        // StartReader returns nothing: a joinable thread is the sign that both descriptors were
        // opened.
        ok = ok && reader_.joinable();
        if (!ok) port_.close();
    }
    if (ok) emit statusChanged("Connected", Qt::green);
    else emit statusChanged("Connect Fail", Qt::red);
    return ok;
}

void Rs232StationLink::Close() {
    StopReader();
    port_.close();
    emit statusChanged("Standby", Qt::black);
    emit commandReceived(QString());
}

void Rs232StationLink::StartReader(const std::string& devicePath) {
    // O_NONBLOCK keeps a read from stalling the thread past a stop, O_NOCTTY keeps the device from
    // becoming the process's controlling terminal, and O_CLOEXEC keeps it out of child processes.
    readFd_ = ::open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readFd_ < 0 || stopFd_ < 0) {
        StopReader();
        return;
    }
    // The thread gets copies of the descriptors, so it never reads the members that StopReader
    // resets.
    reader_ = std::thread([this, fd = readFd_, stop = stopFd_] { ReadLine(fd, stop); });
}

// The order is wake, join, close: a descriptor closed earlier could be reused while the thread
// still polls its number. A second call finds no thread and both descriptors at -1, and does
// nothing. It must not run on the reader thread, which would join itself.
void Rs232StationLink::StopReader() {
    if (reader_.joinable()) {
        // The counter is never read back, so the wake stays visible to whichever poll the reader
        // is in.
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        reader_.join();
    }
    for (int* fd : {&stopFd_, &readFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void Rs232StationLink::ReadLine(int fd, int stopFd) {
    QByteArray command;
    auto hand = [this, &command] {
        if (command.isEmpty()) return;
        QMetaObject::invokeMethod(this, [this, whole = std::move(command)] { EndCommand(whole); }, Qt::QueuedConnection);
        // A moved-from array has no promised content, so the next command starts from a new one.
        command = QByteArray();
    };
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // With nothing collected the wait has no limit; after that every read restarts the quiet
        // time. Bytes at 0, 150 and 300 ms make one command, handed over at about 500 ms.
        const int ready = ::poll(fds, 2, command.isEmpty() ? -1 : kRs232QuietMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A stop comes before any data: a command still being collected is dropped.
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            hand();
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char bytes[kRs232ChunkSize];
            // The room is never 0, since a full command is handed over at once. With 60 bytes
            // collected at most 4 more are read, and the rest begins the next command.
            const auto room = kRs232ChunkSize - static_cast<std::size_t>(command.size());
            const ssize_t got = ::read(fd, bytes, room);
            if (got > 0) {
                command.append(bytes, static_cast<qsizetype>(got));
                if (command.size() >= static_cast<qsizetype>(kRs232ChunkSize)) hand();
                continue;
            }
            // A read of 0 bytes is no reason to retry: it falls through and ends the loop like a
            // hang-up.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
        // The line hung up or failed: what came is still a command; the port is gone.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (fds[0].revents & POLLIN) != 0) break;
    }
    hand();
    QMetaObject::invokeMethod(this, [this] { LineLost(); }, Qt::QueuedConnection);
    // Wait for the stop, so that the owner joins a thread that touches nothing more.
    pollfd stop{stopFd, POLLIN, 0};
    while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
}

bool Rs232StationLink::Send(std::string_view text) {
    if (!port_.isOpen() || text.size() > kRs232SendLimit) return false;
    auto size = static_cast<qint64>(text.size());
    if (port_.write(text.data(), size) != size) return false;
    // The wait may also return false because nothing was left to write, so an empty buffer counts
    // as sent.
    return port_.waitForBytesWritten(kWriteTimeoutMs) || port_.bytesToWrite() == 0;
}

void Rs232StationLink::ReportRunResult(const StationRunOutcome& outcome) {
    StoreRs232Results(outcome, request_);
    if (port_.isOpen()) Send(BuildRs232ResultReply(request_));
}

void Rs232StationLink::EndCommand(QByteArray command) {
    // Handled in the queue's turn: its rescan or Start pumps events, and the next command must
    // wait for it rather than run inside it.
    QPointer<Rs232StationLink> self(this);
    queue_.Post([self, command] {
        // The link may be gone by the time the queue reaches the command; the pointer is then null
        // and the command is dropped.
        if (self) self->HandleChunk(command);
    });
}

// Both the reader and OnError report a lost device. Whichever comes second finds the port closed
// and leaves the status alone.
void Rs232StationLink::LineLost() {
    if (!port_.isOpen()) return;
    StopReader();
    port_.close();
    emit statusChanged("Connect Fail", Qt::red);
}

void Rs232StationLink::HandleChunk(QByteArray chunk) {
    // Taken before the cut, so the log gives the bytes received: "SCAN" with two zero bytes after
    // it is logged with size 6.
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
    if (error == QSerialPort::ResourceError) LineLost();
}

}  // namespace fabtool::stations
