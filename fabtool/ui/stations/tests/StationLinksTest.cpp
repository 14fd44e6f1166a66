// The three station links against a fake run controller: a pseudo-terminal pair stands in for
// the serial station controller, loopback TCP for the line server and the station program.
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "BrisvelStationServer.h"
#include "FakeRunControl.h"
#include "QtTestApp.h"
#include "Rs232StationLink.h"
#include "TcpStationClient.h"

namespace fabtool::stations {
namespace {

using testing::EnsureApp;
using testing::FakeRunControl;
using testing::Settle;
using testing::WaitFor;

bool Called(const FakeRunControl& control, const std::string& call) {
    return std::find(control.calls.begin(), control.calls.end(), call) != control.calls.end();
}

// The station controller's end of a pseudo-terminal pair.
class PtyPeer {
public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            const char* name = ::ptsname(master_);
            if (name) slave_ = name;
        }
    }
    ~PtyPeer() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& SlavePath() const { return slave_; }
    bool Write(std::string_view text) {
        return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // What the tool sent, gathered while the event loop runs, until `size` bytes came or time ran out.
    std::string Read(std::size_t size, int timeoutMs = 3000) {
        WaitFor([&] { Drain(); return received_.size() >= size; }, timeoutMs);
        std::string text = received_.substr(0, size);
        received_.erase(0, text.size());
        return text;
    }
    std::string Pending() {
        Drain();
        return received_;
    }

private:
    void Drain() {
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            char buffer[256];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int master_ = -1;
    std::string slave_;
    std::string received_;
};

struct LinkFixture : ::testing::Test {
    LinkFixture() { EnsureApp(); }
    FakeRunControl control;
    StationWorkQueue queue{control};
    // The finish handling as the main window will do it: results to the links, then the queue.
    template <class... Links>
    void FinishRun(const StationRunOutcome& outcome, Links&... links) {
        control.EndRun();
        (links.ReportRunResult(outcome), ...);
        queue.RunFinished();
    }
};

StationRunOutcome AllPassedExcept(int failedPort, std::uint8_t major, std::uint8_t sub) {
    StationRunOutcome outcome{};
    for (auto& port : outcome) port = {true, true, 0x00, 0x00};
    outcome[static_cast<std::size_t>(failedPort)] = {true, false, major, sub};
    return outcome;
}

TEST_F(LinkFixture, SerialStartTestGetsPerPortResultsAfterTheRun) {
    PtyPeer peer;
    ASSERT_FALSE(peer.SlavePath().empty());
    Rs232StationLink link(queue, control);
    QString status;
    QObject::connect(&link, &Rs232StationLink::statusChanged, [&](const QString& text, const QColor&) { status = text; });
    // A pseudo-terminal carries no parity (the kernel keeps it at none), so the tests open it so.
    ASSERT_TRUE(link.Open(QString::fromStdString(peer.SlavePath()), 0));
    EXPECT_EQ(status, "Connected");

    control.state.selectedPortMask = 0xFFF;
    control.state.startEnabled = true;
    ASSERT_TRUE(peer.Write("START_TEST 111111111111"));
    ASSERT_TRUE(WaitFor([&] { return Called(control, "start FFF"); }));
    EXPECT_EQ(link.Request().count, 12);
    EXPECT_EQ(peer.Pending(), "") << "nothing is sent before the run ends";

    FinishRun(AllPassedExcept(3, 0x40, 0x12), link);
    EXPECT_EQ(peer.Read(39), "00 00 00 00 40 00 00 00 00 00 00 00 00 ");

    link.Close();
    EXPECT_EQ(status, "Standby");
}

TEST_F(LinkFixture, SerialScanDuringRunWaitsForTheRunThenAnswersScanReady) {
    PtyPeer peer;
    Rs232StationLink link(queue, control);
    ASSERT_TRUE(link.Open(QString::fromStdString(peer.SlavePath()), 0));
    control.state.runActive = true;
    QString received;
    QObject::connect(&link, &Rs232StationLink::commandReceived, [&](const QString& text) { received = text; });

    ASSERT_TRUE(peer.Write("SCAN"));
    // The command is read once the line has been quiet; the run is still going on then.
    ASSERT_TRUE(WaitFor([&] { return received == "SCAN"; }));
    Settle();
    EXPECT_TRUE(control.calls.empty());
    EXPECT_EQ(peer.Pending(), "");

    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(peer.Read(10), "SCAN_READY");
    EXPECT_EQ(control.calls, (std::vector<std::string>{"rescan after run"}));
}

TEST_F(LinkFixture, SerialOpenFailures) {
    Rs232StationLink link(queue, control);
    QString status;
    QObject::connect(&link, &Rs232StationLink::statusChanged, [&](const QString& text, const QColor&) { status = text; });
    EXPECT_FALSE(link.Open("/nonexistent/ttyS99", 2));
    EXPECT_EQ(status, "Connect Fail");
    PtyPeer peer;
    EXPECT_FALSE(link.Open(QString::fromStdString(peer.SlavePath()), 9));  // no such parity
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Send("00 "));
}

// The line server's end of the client link.
struct LineServer {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray received;
    LineServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { received += peer->readAll(); });
        });
    }
    TcpEndpoint Endpoint() const { return {"127.0.0.1", server.serverPort(), true}; }
    QByteArray Take(int size) {
        WaitFor([&] { return received.size() >= size; }, 3000);
        QByteArray text = received.left(size);
        received.remove(0, text.size());
        return text;
    }
};

TEST_F(LinkFixture, LineServerStartsARunAndGetsTestDone) {
    LineServer line;
    TcpStationClient client(queue, control, {true, true});
    QString status;
    QObject::connect(&client, &TcpStationClient::statusChanged, [&](const QString& text, const QColor&) { status = text; });
    client.ConnectTo(line.Endpoint());
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected() && line.peer; }));
    EXPECT_EQ(status, "Connected");

    control.state.selectedPortMask = 0x007;
    line.peer->write("@START_TEST 101+");
    ASSERT_TRUE(WaitFor([&] { return Called(control, "start 005"); }));
    EXPECT_EQ(control.calls.front(), "rescan");

    FinishRun(AllPassedExcept(2, 0x40, 0x12), client);
    EXPECT_EQ(line.Take(26), "@TEST_DONE 0000 0000 4012+");

    line.peer->write("@TIME_OUT+");
    EXPECT_EQ(line.Take(26), "@TEST_DONE FFFF FFFF FFFF+");
}

TEST_F(LinkFixture, LineServerStartDuringRunWaitsForTheRescan) {
    LineServer line;
    TcpStationClient client(queue, control, {false, true});
    client.ConnectTo(line.Endpoint());
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected() && line.peer; }));
    control.state.runActive = true;
    control.state.selectedPortMask = 0x003;
    line.peer->write("@START_TEST 11+");
    Settle();
    EXPECT_TRUE(control.calls.empty());

    // The old run's finish: that run had no request of the server's, so nothing answers it;
    // the waiting work follows, and the new request's run answers it with its two words.
    StationRunOutcome passed{};
    for (auto& port : passed) port = {true, true, 0x00, 0x00};
    FinishRun(passed, client);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"rescan after run", "start 003"}));
    Settle();
    EXPECT_TRUE(line.received.isEmpty()) << line.received.toStdString();
    FinishRun(passed, client);
    EXPECT_EQ(line.Take(21), "@TEST_DONE 0000 0000+");
    Settle();
    EXPECT_TRUE(line.received.isEmpty()) << "answered twice: " << line.received.toStdString();
}

TEST_F(LinkFixture, LostServerNoLongerReadsConnected) {
    auto line = std::make_unique<LineServer>();
    TcpStationClient client(queue, control, {false, true});
    QString status;
    QObject::connect(&client, &TcpStationClient::statusChanged, [&](const QString& text, const QColor&) { status = text; });
    client.ConnectTo(line->Endpoint());
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected() && line->peer; }));
    line->peer->write("@START_TEST 1+");
    ASSERT_TRUE(WaitFor([&] { return Called(control, "start 000"); }));

    line.reset();  // the server goes away
    ASSERT_TRUE(WaitFor([&] { return !client.IsConnected(); }));
    EXPECT_EQ(status, "Disconnect");
    FinishRun(StationRunOutcome{}, client);  // the report has no one to go to: dropped

    // Nobody listening: an error, never "Connected".
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    quint16 port = closed.serverPort();
    closed.close();
    client.ConnectTo({"127.0.0.1", port, true});
    ASSERT_TRUE(WaitFor([&] { return status == "Error"; }));
    EXPECT_FALSE(client.IsConnected());
}

// A message that grows past 256 bytes before its "+" is dropped up to and including that "+",
// even when it comes over several reads; the message after it is read as usual.
TEST_F(LinkFixture, OverlongMessageIsDroppedUpToItsPlus) {
    LineServer line;
    TcpStationClient client(queue, control, {false, true});
    QStringList shown;
    QObject::connect(&client, &TcpStationClient::messageReceived, [&](const QString& text) { shown << text; });
    client.ConnectTo(line.Endpoint());
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected() && line.peer; }));
    line.peer->write(QByteArray(200, ' '));
    line.peer->flush();
    Settle(50);
    line.peer->write(QByteArray(200, ' ') + "@START_TEST 1+@TIME_OUT+");
    EXPECT_EQ(line.Take(11), "@TEST_DONE+");
    EXPECT_EQ(shown, (QStringList{"Over Buffer", "@TIME_OUT+"}));
    EXPECT_TRUE(control.calls.empty());
}

// Serial bytes typed a byte every 33 ms are one command, however long it takes them all to come;
// a run's request survives noise that names no command, and the run is answered.
TEST_F(LinkFixture, SlowlyTypedSerialStartIsOneCommandAndNoiseKeepsItsReply) {
    PtyPeer peer;
    Rs232StationLink link(queue, control);
    ASSERT_TRUE(link.Open(QString::fromStdString(peer.SlavePath()), 0));
    control.state.selectedPortMask = 0xFFF;
    control.state.startEnabled = true;
    // The controller types on a thread of its own, as it would on the far end of the line.
    std::atomic<bool> typed{false};
    std::thread controller([&] {
        for (char byte : std::string("START_TEST 111111111111")) {
            if (!peer.Write(std::string(1, byte))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        typed = true;
    });
    WaitFor([&] { return typed.load(); }, 10000);
    controller.join();
    ASSERT_TRUE(WaitFor([&] { return Called(control, "start FFF"); }));
    EXPECT_EQ(link.Request().count, 12);
    ASSERT_TRUE(peer.Write("\r\nHELLO\xFF"));
    Settle(400);
    EXPECT_EQ(link.Request().count, 12) << "noise leaves the request alone";
    EXPECT_EQ(control.calls, (std::vector<std::string>{"select FFF", "start FFF"}));
    FinishRun(AllPassedExcept(0, 0x40, 0x12), link);
    EXPECT_EQ(peer.Read(39), "00 40 00 00 00 00 00 00 00 00 00 00 00 ");
}

// Commands a second apart are two commands even while the UI thread is held up past both of
// them (a long step of Start, a loaded machine): a close that came during a run is not lost in
// the scan that followed it.
TEST_F(LinkFixture, SerialCommandsStayApartWhileTheUiThreadIsHeldUp) {
    PtyPeer peer;
    Rs232StationLink link(queue, control);
    ASSERT_TRUE(link.Open(QString::fromStdString(peer.SlavePath()), 0));
    control.state.runActive = true;
    ASSERT_TRUE(peer.Write("CLOSE_AP"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));   // no event is handled meanwhile
    ASSERT_TRUE(peer.Write("SCAN"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(WaitFor([&] { return Called(control, "close"); })) << "the close was lost";
    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(peer.Read(10), "SCAN_READY");
    EXPECT_EQ(control.calls, (std::vector<std::string>{"close", "rescan after run"}));
}

// A line that hangs up (a USB adapter pulled) reads as a failed connection; the link can be
// opened again.
TEST_F(LinkFixture, SerialLineThatHangsUpReadsConnectFail) {
    auto peer = std::make_unique<PtyPeer>();
    Rs232StationLink link(queue, control);
    QString status;
    QObject::connect(&link, &Rs232StationLink::statusChanged, [&](const QString& text, const QColor&) { status = text; });
    ASSERT_TRUE(link.Open(QString::fromStdString(peer->SlavePath()), 0));
    peer.reset();
    ASSERT_TRUE(WaitFor([&] { return status == "Connect Fail"; })) << status.toStdString();
    EXPECT_FALSE(link.IsOpen());
    PtyPeer next;
    ASSERT_TRUE(link.Open(QString::fromStdString(next.SlavePath()), 0));
    ASSERT_TRUE(next.Write("CLOSE_AP"));
    EXPECT_TRUE(WaitFor([&] { return Called(control, "close"); }));
}

// The station program's end of the server link.
struct StationPeer {
    QTcpSocket socket;
    QByteArray received;
    explicit StationPeer(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    QByteArray Ask(const std::string& packet, int replySize) {
        received.clear();
        socket.write(packet.data(), static_cast<qint64>(packet.size()));
        WaitFor([&] { return received.size() >= replySize; }, 3000);
        return received;
    }
};

std::span<const std::uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

TEST_F(LinkFixture, StationProgramReadsStateHandsOverSerialAndStartsARun) {
    BrisvelStationServer server(queue, control);
    QStringList log;
    QObject::connect(&server, &BrisvelStationServer::logLine, [&](const QString& line) { log << line; });
    ASSERT_TRUE(server.Activate({"127.0.0.1", 0, true}, 0));
    StationPeer station(server.ServerPort());
    ASSERT_TRUE(WaitFor([&] { return !log.isEmpty(); }));
    EXPECT_TRUE(log.front().startsWith("Socket connect : => ")) << log.front().toStdString();

    control.state.startEnabled = true;
    control.state.selectedPortMask = 0xFFF;
    control.state.deviceAttached.fill(true);

    QByteArray name = station.Ask(MakeStationPacket(StationCommand::ToolName, 200), 200);
    EXPECT_EQ(ReadUtf16Field(Span(name), packet::kToolName, packet::kToolNameUnits), "VX4810QT_FabTool");

    QByteArray count = station.Ask(MakeStationPacket(StationCommand::PortCount, 8), 8);
    ASSERT_EQ(count.size(), 8);
    EXPECT_EQ(count[6], 12);

    EXPECT_EQ(ReadLe32(Span(station.Ask(MakeStationPacket(StationCommand::Running, 64), 64)), packet::kRunning), 0);

    std::string serial = MakeStationPacket(StationCommand::SerialNumber, 64, 3);
    serial.replace(packet::kSerial, 20, "SERIAL-0000000000003");
    station.Ask(serial, 64);
    ASSERT_EQ(control.serials.size(), 1u);
    EXPECT_EQ(control.serials[0], (std::pair<int, std::string>{2, "SERIAL-0000000000003"}));

    station.Ask(MakeStationPacket(StationCommand::Start, 64), 64);
    EXPECT_TRUE(Called(control, "start FFF"));
    EXPECT_EQ(ReadLe32(Span(station.Ask(MakeStationPacket(StationCommand::Running, 64), 64)), packet::kRunning), 1);

    // Device-ready during the run: 0 at once; the rescan waits for the run's end.
    QByteArray ready = station.Ask(MakeStationPacket(StationCommand::DeviceReady, 64, 1), 64);
    EXPECT_EQ(ReadLe32(Span(ready), packet::kDeviceReady), 0);
    EXPECT_FALSE(Called(control, "rescan"));
    FinishRun(StationRunOutcome{});
    EXPECT_TRUE(Called(control, "rescan after run"));

    station.socket.disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return log.back().startsWith("Socket disconnect : => "); }));
}

TEST_F(LinkFixture, ServerIgnoresBadPacketsAndBoundsLongOnes) {
    BrisvelStationServer server(queue, control);
    ASSERT_TRUE(server.Activate({"127.0.0.1", 0, true}, 0));
    StationPeer station(server.ServerPort());

    std::string bad = MakeStationPacket(StationCommand::PortCount, 8);
    bad[0] = 'X';
    station.socket.write(bad.data(), 8);
    Settle();
    EXPECT_TRUE(station.received.isEmpty());

    std::string huge = MakeStationPacket(StationCommand::PortCount, kStationPacketSize);
    huge += std::string(1000, 'Z');
    station.socket.write(huge.data(), static_cast<qint64>(huge.size()));
    WaitFor([&] { return !station.received.isEmpty(); });
    Settle();
    ASSERT_FALSE(station.received.isEmpty());
    EXPECT_LE(station.received.size(), static_cast<qsizetype>(kStationPacketSize));
    EXPECT_EQ(station.received[6], 12);
}

TEST_F(LinkFixture, ServerListenAddressMustBeAnAddress) {
    BrisvelStationServer server(queue, control);
    QStringList log;
    QObject::connect(&server, &BrisvelStationServer::logLine, [&](const QString& line) { log << line; });
    EXPECT_FALSE(server.Activate({"not-an-address", 0, true}, 0));
    EXPECT_FALSE(server.IsActive());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Socket listen fail : ")) << log[0].toStdString();
}

}  // namespace
}  // namespace fabtool::stations
