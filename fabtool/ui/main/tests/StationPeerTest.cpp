// Station peers against the main form, offscreen on the twelve simulated drives with the real run
// engine: a line server the tool connects to and station programs that talk to the tool's
// server. The peers are written from the wire layouts alone (the texts of the line server, the
// station packet's offsets) and run on a thread of their own with blocking sockets, as a peer
// on the line would, while the window's event loop runs.
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EventPump.h"
#include "FormRunEngine.h"
#include "FormStations.h"
#include "SimulatedStation.h"
#include "StationSettings.h"
#include "TFM_Barcode.h"
#include "TFM_BrisvelTcpIp.h"
#include "TFM_ReportStatus.h"
#include "StationLinkGroups.h"
#include "BrisvelStationServer.h"
#include "TcpStationClient.h"
#include "platform/DeviceEnumerator.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "simdrive/SimulatedDeviceEnumerator.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;
using Station = testing::SimulatedStation;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kRunLimit = seconds(300);
// An answer given at once, as against one held until a run's end (tens of seconds). The
// sanitizer builds, many tests at once, answer several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kAtOnce = seconds(5);
#else
constexpr auto kAtOnce = seconds(1);
#endif

bool PumpFor(const std::function<bool()>& done, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

// Runs the peer's part on a thread of its own while the window's event loop runs here.
void WhilePumping(const std::function<void()>& peer, Clock::duration limit = kRunLimit + seconds(60)) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        peer();
        done = true;
    });
    PumpFor([&] { return done.load(); }, limit);
    thread.join();
}

// ---- the peer's side of the wire ---------------------------------------------------------------

class Peer {
public:
    explicit Peer(int fd = -1) : fd_(fd) {}
    ~Peer() { Close(); }
    Peer(Peer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

    static Peer Connect(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return Peer();
        }
        return Peer(fd);
    }
    bool ok() const { return fd_ >= 0; }
    // Every send goes out as a packet of its own, however small.
    void NoDelay() const {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // What arrives until done(received) holds or the limit passes.
    std::string Receive(const std::function<bool(const std::string&)>& done, Clock::duration limit) const {
        std::string received;
        const auto end = Clock::now() + limit;
        while (!done(received) && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }
    std::string ReceiveBytes(std::size_t count, Clock::duration limit) const {
        return Receive([count](const std::string& s) { return s.size() >= count; }, limit);
    }
    // Everything that arrives within the window (nothing, when the tool is silent).
    std::string ReceiveFor(Clock::duration window) const {
        return Receive([](const std::string&) { return false; }, window);
    }
    // What has arrived by now, without waiting.
    std::string ReadNow() const {
        std::string received;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return received;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return received;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

// The station packet: "dmct", the command at byte 4, the port as a little-endian i32 at byte 8;
// 448 bytes reach every field of every reply.
constexpr std::size_t kFull = 448;
std::string StationPacket(int command, std::size_t length = kFull, std::uint32_t port = 0) {
    std::string bytes(length, '\0');
    std::memcpy(bytes.data(), "dmct", 4);
    bytes[4] = static_cast<char>(command);
    for (int i = 0; i < 4 && 8 + static_cast<std::size_t>(i) < length; ++i)
        bytes[8 + static_cast<std::size_t>(i)] = static_cast<char>(port >> (8 * i));
    return bytes;
}
std::int32_t Le32(const std::string& reply, std::size_t at) {
    if (reply.size() < at + 4) return -1;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(reply[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}
constexpr std::size_t kDeviceReady = 36, kRunning = 40, kErrorCode = 32;

std::string TestDone(const char* word, int count) {
    std::string text = "@TEST_DONE";
    for (int i = 0; i < count; ++i) text += std::string(" ") + word;
    return text + "+";
}

// Counts the device scans, so a test sees how many rescans ran.
class CountingEnumerator final : public platform::DeviceEnumerator {
public:
    explicit CountingEnumerator(const simdrive::Simulation& simulation) : inner_(simulation) {}
    std::vector<platform::EnumeratedDisk> EnumerateDisks() override {
        ++scans;
        return inner_.EnumerateDisks();
    }
    std::atomic<int> scans{0};

private:
    simdrive::SimulatedDeviceEnumerator inner_;
};

// Holds the rescan a station's request asks for: armed, the next device scan on the window's
// thread tells the peer it has begun and keeps the window's events turning, as the panel reads
// do, until the peer lets it go.
class HoldingEnumerator final : public platform::DeviceEnumerator {
public:
    explicit HoldingEnumerator(const simdrive::Simulation& simulation) : inner_(simulation) {}
    std::vector<platform::EnumeratedDisk> EnumerateDisks() override {
        if (QThread::currentThread() == QApplication::instance()->thread() && armed.exchange(false)) {
            held = true;
            PumpFor([&] { return released.load(); }, seconds(30));
            held = false;
        }
        return inner_.EnumerateDisks();
    }
    std::atomic<bool> armed{false}, held{false}, released{false};

private:
    simdrive::SimulatedDeviceEnumerator inner_;
};

bool HasPlus(const std::string& s) { return s.find('+') != std::string::npos; }


// ---- the tool ----------------------------------------------------------------------------------

class StationPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_station_peer_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override {
        station_ = &Station::Get();
        // The line server listens here; the tool connects at its first showing, the address taken
        // from the port-info INI the configuration names (AUTOCONNECTNET).
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 2), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        {
            // The ports are those the hardware ports of the port-info INI name: the simulated drives
            // sit on PCI buses 0x11 to 0x1C.
            std::ofstream info(station_->tool / "PortInfo.ini");
            info << "[TCPIP]\nHOST_IP_ADDR=127.0.0.1\nHOST_PORT=" << ntohs(address.sin_port) << "\n";
            info << "[PortSetting]\nSet=" << portSet_ << "\n";
        }
        platform::IniFile config(station_->tool / "Config" / "Demo.ini");
        ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "PORT_INFO", (station_->tool / "PortInfo.ini").string()).ok());
        platform::IniFile system(station_->tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "AUTOCONNECTNET", 1).ok());

        form_ = std::make_unique<TMainForm>(*station_->hardware, runs_, std::vector<std::string>{});
        form_->show();
        if (!portSet_.starts_with("17,"))
            PumpFor([] { return false; }, seconds(2));  // no drive sits on the ports it names
        else
            ASSERT_TRUE(PumpFor([&] { return form_->masks().present == 0xFFFu; }, seconds(30)));
        // The station server on a port of the system's choosing.
        stations::BrisvelStationServer& server = *form_->stations().serverForm().BrisvelSocket;
        ASSERT_TRUE(server.Activate(stations::TcpEndpoint{"127.0.0.1", 0, true}, 0));
        serverPort_ = server.ServerPort();
    }
    void TearDown() override {
        if (form_) form_->close();
        form_.reset();
        if (listener_ >= 0) ::close(listener_);
    }

    // The tool's connection to the line server.
    Peer AcceptLineClient() {
        int fd = -1;
        PumpFor(
            [&] {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                return fd >= 0;
            },
            seconds(20));
        // The client's state settles before the first message.
        PumpFor([&] { return form_->stations().tcpClient().IsConnected(); }, seconds(5));
        return Peer(fd);
    }
    bool RunOver() {
        return !runs_.RunActive() && !form_->TM_WaitInitializeCardFinish->isActive() &&
               form_->BTN_MultiDeviceStart2->isEnabled() && !form_->stations().queue().HasPendingWork();
    }

    // The PCI buses the port-info INI names as the twelve ports.
    std::string portSet_ = "17,18,19,20,21,22,23,24,25,26,27,28";
    Station* station_ = nullptr;
    platform::RecordingMessageSink messages_;
    FormRunEngine runs_;
    std::unique_ptr<TMainForm> form_;
    int listener_ = -1;
    std::uint16_t serverPort_ = 0;
};

// A port the operator unticked still runs when the line server asks for all twelve: the rescan
// selects every present port again before the flags apply, and no port reads 0000 unless it
// ran. "@TIME_OUT+" sent 0.3 s into the run is answered at once, not after the run.
TEST_F(StationPeers, LineServerRunsAnUntickedPortAndHearsTimeOutAtOnce) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    form_->ports[2].SBT_Device->setChecked(false);
    form_->SBT_Device1Click(2);
    ASSERT_EQ(form_->masks().selected, 0xFFBu);

    std::string timeOutReply, runReply;
    Clock::duration timeOutDelay{};
    WhilePumping([&] {
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+"));
        std::this_thread::sleep_for(milliseconds(300));
        const auto sent = Clock::now();
        ASSERT_TRUE(server.Send("@TIME_OUT+"));
        timeOutReply = server.Receive([](const std::string& s) { return s.find('+') != std::string::npos; }, seconds(5));
        timeOutDelay = Clock::now() - sent;
        runReply = server.Receive([](const std::string& s) { return s.find('+') != std::string::npos; }, kRunLimit);
    });
    EXPECT_EQ(timeOutReply, TestDone("FFFF", 12));
    EXPECT_LT(timeOutDelay, kAtOnce);
    EXPECT_EQ(runReply, TestDone("0000", 12)) << "port 2 ran and passed like the others";
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(30)));
    EXPECT_EQ(form_->PortResultSummaries[2].state, 1) << "port 2 passed";
}

// A line server that sends its request a byte per packet, back to back or 30 ms apart, is
// understood: the request is read once, whole, its run starts and "@TEST_DONE" with twelve
// words follows.
TEST_F(StationPeers, LineServerRequestSentAByteAPacketStartsItsRun) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    server.NoDelay();
    for (const milliseconds gap : {milliseconds(0), milliseconds(30)}) {
        std::string reply;
        WhilePumping([&] {
            for (const char byte : std::string("@START_TEST 111111111111+")) {
                ASSERT_TRUE(server.Send(std::string_view(&byte, 1)));
                if (gap.count() > 0) std::this_thread::sleep_for(gap);
            }
            reply = server.Receive([](const std::string& s) { return s.find('+') != std::string::npos; }, kRunLimit);
        });
        EXPECT_EQ(reply, TestDone("0000", 12)) << gap.count() << " ms apart";
        ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
        for (int port = 0; port < kPorts; ++port)
            EXPECT_EQ(form_->PortResultSummaries[static_cast<std::size_t>(port)].state, 1) << port;
        EXPECT_EQ(form_->stations().tcpGroup().Edit_TCPRcvString->text(), "@START_TEST 111111111111+");
    }
}

// "@TIME_OUT+" waits for no turn behind the work a "@START_TEST" began: sent while that request's
// rescan is under way (held here, with the window's events turning) and again the moment the
// run's "@TEST_DONE" has come, while the finish goes on, it is answered at once with FFFF for each
// flag of the request; the run's own "@TEST_DONE" still follows with its results.
TEST_F(StationPeers, LineServerTimeOutIsAnsweredAtOnceDuringTheRescanAndTheFinish) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    auto holding = std::make_shared<HoldingEnumerator>(*station_->simulation);
    platform::ScopedDeviceEnumerator hold(holding);
    holding->armed = true;
    std::string duringRescan, runReply, duringFinish;
    Clock::duration rescanDelay{}, finishDelay{};
    bool stillHeld = false;
    WhilePumping([&] {
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+"));
        const auto limit = Clock::now() + seconds(30);
        while (!holding->held && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(5));
        ASSERT_TRUE(holding->held) << "the request's rescan began";
        auto sent = Clock::now();
        ASSERT_TRUE(server.Send("@TIME_OUT+"));
        duringRescan = server.Receive(HasPlus, seconds(10));
        rescanDelay = Clock::now() - sent;
        stillHeld = holding->held;
        holding->released = true;
        runReply = server.Receive(HasPlus, kRunLimit);
        sent = Clock::now();
        ASSERT_TRUE(server.Send("@TIME_OUT+"));
        duringFinish = server.Receive(HasPlus, seconds(10));
        finishDelay = Clock::now() - sent;
    });
    holding->released = true;
    EXPECT_EQ(duringRescan, TestDone("FFFF", 12));
    EXPECT_TRUE(stillHeld) << "answered while the rescan was still under way";
    EXPECT_LT(rescanDelay, kAtOnce);
    EXPECT_EQ(runReply, TestDone("0000", 12)) << "the answer left the run's results alone";
    EXPECT_EQ(duringFinish, TestDone("FFFF", 12));
    EXPECT_LT(finishDelay, kAtOnce);
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
}

// Two requests in one packet are both handled, in order: "@TIME_OUT+" is answered at once for the
// "@START_TEST" before it, whose run then reports. A "@START_TEST" sent the moment that report
// has come, while the finish still runs, and "@TIME_OUT+" 50 ms after it are two requests as
// well: the time-out is answered at once, then the second run reports.
TEST_F(StationPeers, LineServerRequestsJoinedOrSentDuringTheFinishAreEachHandledInOrder) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    std::string joinedTimeOut, firstRun, secondTimeOut, secondRun;
    Clock::duration joinedDelay{}, secondDelay{};
    WhilePumping([&] {
        auto sent = Clock::now();
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+@TIME_OUT+"));
        joinedTimeOut = server.Receive(HasPlus, seconds(10));
        joinedDelay = Clock::now() - sent;
        firstRun = server.Receive(HasPlus, kRunLimit);
        ASSERT_TRUE(server.Send("@START_TEST 111+"));
        std::this_thread::sleep_for(milliseconds(50));
        sent = Clock::now();
        ASSERT_TRUE(server.Send("@TIME_OUT+"));
        secondTimeOut = server.Receive(HasPlus, seconds(10));
        secondDelay = Clock::now() - sent;
        secondRun = server.Receive(HasPlus, kRunLimit);
    });
    EXPECT_EQ(joinedTimeOut, TestDone("FFFF", 12));
    EXPECT_LT(joinedDelay, kAtOnce);
    EXPECT_EQ(firstRun, TestDone("0000", 12));
    EXPECT_EQ(secondTimeOut, TestDone("FFFF", 3));
    EXPECT_LT(secondDelay, kAtOnce);
    EXPECT_EQ(secondRun, TestDone("0000", 3));
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
}


// With AUTOCONNECTNET the ports are those the port-info INI names: when its hardware ports match
// no drive, a "@START_TEST" has nothing to run, and the line server hears so at once, once, with
// FFFF for each port it asked for, rather than waiting for a report that would never come.
TEST_F(StationPeers, LineServerStartWithNoPortThatCanRunIsAnsweredAtOnce) {
    portSet_ = "1,2,3,4,5,6,7,8,9,10,11,12";
    TearDown();
    SetUp();
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    std::string reply, more;
    Clock::duration delay{};
    WhilePumping([&] {
        const auto sent = Clock::now();
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+"));
        reply = server.Receive(HasPlus, seconds(30));
        delay = Clock::now() - sent;
        more = server.ReceiveFor(seconds(1));
    });
    EXPECT_EQ(reply, TestDone("FFFF", 12));
    EXPECT_LT(delay, kAtOnce);
    EXPECT_EQ(more, "") << "answered once";
    EXPECT_EQ(form_->masks().present, 0u);
    EXPECT_FALSE(runs_.RunActive());
}

// With AutoBarCode a station's Start waits in the barcode dialog: "@TIME_OUT+" sent meanwhile is
// answered at once. Left without finishing, the dialog starts nothing, and the "@START_TEST" is
// answered at once, once, with FFFF for each port it asked for.
TEST_F(StationPeers, LineServerStartLeftInTheBarcodeDialogIsAnsweredAtOnce) {
    {
        platform::IniFile system(station_->tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "AutoBarCode", 1).ok());
    }
    TearDown();
    SetUp();
    {
        platform::IniFile system(station_->tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "AutoBarCode", 0).ok());
    }
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    stations::TFM_Barcode& dialog = form_->stations().barcodeDialog();
    std::atomic<bool> inDialog{false}, leave{false};
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dialog.isVisible()) return;
        inDialog = true;
        if (leave) dialog.Button_CancelClick();
    });
    watch.start();
    std::string timeOut, startReply, more;
    Clock::duration timeOutDelay{}, startDelay{};
    WhilePumping([&] {
        ASSERT_TRUE(server.Send("@START_TEST 111+"));
        const auto limit = Clock::now() + seconds(30);
        while (!inDialog && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(5));
        ASSERT_TRUE(inDialog) << "Start opened the barcode dialog";
        auto sent = Clock::now();
        ASSERT_TRUE(server.Send("@TIME_OUT+"));
        timeOut = server.Receive(HasPlus, seconds(10));
        timeOutDelay = Clock::now() - sent;
        sent = Clock::now();
        leave = true;
        startReply = server.Receive(HasPlus, seconds(30));
        startDelay = Clock::now() - sent;
        more = server.ReceiveFor(seconds(1));
    });
    watch.stop();
    EXPECT_EQ(timeOut, "@TEST_DONE FFFF FFFF FFFF+");
    EXPECT_LT(timeOutDelay, kAtOnce);
    EXPECT_EQ(startReply, "@TEST_DONE FFFF FFFF FFFF+");
    EXPECT_LT(startDelay, kAtOnce);
    EXPECT_EQ(more, "") << "answered once";
    EXPECT_FALSE(runs_.RunActive());
}

// The line server goes away while the run it started goes on: the run ends as any other, its
// results stay, the link reads "Disconnect", and the next connection is answered.
TEST_F(StationPeers, LineServerThatLeavesMidRunLosesNothingOfTheRun) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    WhilePumping([&] {
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+"));
        std::this_thread::sleep_for(milliseconds(500));
        server.Close();
    });
    ASSERT_TRUE(PumpFor([&] { return runs_.RunActive() || RunOver(); }, seconds(30)));
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, kRunLimit));
    for (int port = 0; port < kPorts; ++port)
        EXPECT_EQ(form_->PortResultSummaries[static_cast<std::size_t>(port)].state, 1) << port;
    EXPECT_EQ(form_->stations().tcpGroup().Label_CurrentTCPIPStatus->text(), "Disconnect");

    // Connect again: the new connection's request has its answer.
    form_->stations().tcpGroup().Button_ConnectTCPIP->click();
    Peer again = AcceptLineClient();
    ASSERT_TRUE(again.ok());
    std::string reply;
    WhilePumping([&] {
        ASSERT_TRUE(again.Send("@TIME_OUT+"));
        reply = again.Receive([](const std::string& r) { return r.find('+') != std::string::npos; }, seconds(5));
    });
    EXPECT_EQ(reply, TestDone("FFFF", 12));
}

// The line is a stream: a message ends at its "+" (or, without one, once the line has been quiet
// for 500 ms), however the bytes are cut into packets. Two messages in one packet are two
// messages, a message split over two packets is one, a text that is no request gets nothing, and
// a message that grows past 256 bytes before its end is dropped up to its "+" ("Over Buffer");
// none of them loses a later request or starts a run.
TEST_F(StationPeers, LineServerTextsJoinedSplitMalformedOrOversizedAreReadAsMessages) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // sent 300 ms apart
        std::string reply;
        QString shown;  // what the receive box shows afterwards
    } cases[] = {
        {"joined", {"@TIME_OUT+@TIME_OUT+"}, "@TEST_DONE+@TEST_DONE+", "@TIME_OUT+"},
        {"split", {"@TIME_", "OUT+"}, "@TEST_DONE+", "@TIME_OUT+"},
        {"no request", {"HELLO+"}, "", "HELLO+"},
        {"time-out without its plus", {"@TIME_OUT"}, "", "@TIME_OUT"},
        {"zero byte first", {std::string("\0@TIME_OUT+", 11)}, "", ""},
        {"oversized after a message", {"@TIME_OUT+" + std::string(300, 'x')}, "@TEST_DONE+", "Over Buffer"},
        {"oversized start", {std::string(300, ' ') + "@START_TEST 111111111111+"}, "", "Over Buffer"},
    };
    for (const Case& c : cases) {
        std::string reply, later;
        WhilePumping([&] {
            for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(milliseconds(300));
                ASSERT_TRUE(server.Send(c.pieces[i]));
            }
            // The whole answer however slowly it comes, then whatever else arrives within the
            // window: nothing more.
            if (!c.reply.empty()) reply = server.ReceiveBytes(c.reply.size(), seconds(10));
            reply += server.ReceiveFor(milliseconds(800));
        });
        EXPECT_EQ(reply, c.reply) << c.what;
        // Text without its "+" is a message once the line is quiet: the box shows it then.
        QLineEdit* shown = form_->stations().tcpGroup().Edit_TCPRcvString;
        EXPECT_TRUE(PumpFor([&] { return shown->text() == c.shown; }, seconds(10)))
            << c.what << ": " << shown->text().toStdString();
        EXPECT_FALSE(runs_.RunActive()) << c.what << ": a run was started";
        WhilePumping([&] {
            ASSERT_TRUE(server.Send("@TIME_OUT+"));
            later = server.Receive([](const std::string& s) { return s.find('+') != std::string::npos; }, seconds(5));
        });
        EXPECT_EQ(later, "@TEST_DONE+") << c.what << ": the next request has its own answer";
    }
}

// Each packet is answered or refused as its checks decide, and a later request always gets its
// own answer: nothing of a refused, joined, split or oversized packet is taken for the next one.
TEST_F(StationPeers, StationPacketsAreAnsweredOrRefusedAndNoLaterRequestIsLost) {
    Peer station = Peer::Connect(serverPort_);
    ASSERT_TRUE(station.ok());
    std::string badMagic = StationPacket(2, 8);
    badMagic[0] = 'x';
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // sent 300 ms apart
        std::size_t replyBytes;           // 0: no answer
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"port count, 8 bytes", {StationPacket(2, 8)}, 8, [](const std::string& r) { EXPECT_EQ(r[6], 12); }},
        {"no magic", {badMagic}, 0, nullptr},
        {"command 0", {StationPacket(0)}, 0, nullptr},
        {"command 9", {StationPacket(9)}, 0, nullptr},
        {"device ready, port 0x80000000", {StationPacket(3, kFull, 0x80000000u)}, kFull,
         [](const std::string& r) { EXPECT_EQ(Le32(r, kDeviceReady), 0); }},
        {"error, port 0x80000000", {StationPacket(5, kFull, 0x80000000u)}, kFull,
         [](const std::string& r) { EXPECT_EQ(r, StationPacket(5, kFull, 0x80000000u)) << "nothing filled in"; }},
        {"serial, port 0x7FFFFFFF", {StationPacket(6, kFull, 0x7FFFFFFFu)}, kFull, nullptr},
        {"error, port 12", {StationPacket(5, kFull, 12)}, kFull,
         [](const std::string& r) { EXPECT_EQ(Le32(r, kErrorCode), 0); }},
        // Two packets in one write are read as one: the first one's command, the joined length.
        {"joined", {StationPacket(4, kFull) + StationPacket(2, 8)}, kFull + 8,
         [](const std::string& r) { EXPECT_EQ(r[4], 4); }},
        // A packet split over two reads: its head is a packet of its own, its tail has no magic.
        {"split", {StationPacket(2, kFull).substr(0, 8), StationPacket(2, kFull).substr(8)}, 8,
         [](const std::string& r) { EXPECT_EQ(r[6], 12); }},
        // Past 2,048 bytes the rest of the read is dropped, not taken for the next packet.
        {"oversized", {StationPacket(2, 3000)}, 2048, [](const std::string& r) { EXPECT_EQ(r[6], 12); }},
    };
    for (const Case& c : cases) {
        std::string reply, next;
        WhilePumping(
            [&] {
                for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                    if (i > 0) std::this_thread::sleep_for(milliseconds(300));
                    ASSERT_TRUE(station.Send(c.pieces[i]));
                }
                // The whole answer however slowly it comes, then whatever else arrives within the
                // window: nothing, when the answer was whole.
                if (c.replyBytes > 0) reply = station.ReceiveBytes(c.replyBytes, seconds(10));
                reply += station.ReceiveFor(milliseconds(600));
                ASSERT_TRUE(station.Send(StationPacket(2, 8)));
                next = station.ReceiveBytes(8, seconds(5));
            },
            seconds(30));
        ASSERT_EQ(reply.size(), c.replyBytes) << c.what;
        if (c.check) c.check(reply);
        ASSERT_EQ(next.size(), 8u) << c.what << ": the next request has its own answer";
        EXPECT_EQ(next[6], 12) << c.what;
    }
}

// A station that starts a Clear SMART run on drives an MP run left in ISP mode hears 0, "passed",
// when it asks each port's error code afterwards.
TEST_F(StationPeers, AClearSmartRunThatPassedAnswersZeroForEachPort) {
    const auto runThroughTheStation = [&] {
        Peer station = Peer::Connect(serverPort_);
        ASSERT_TRUE(station.ok());
        std::string started;
        WhilePumping([&] {
            station.Send(StationPacket(7));
            started = station.ReceiveBytes(kFull, seconds(60));
        });
        ASSERT_EQ(started.size(), kFull);
        ASSERT_TRUE(PumpFor([&] { return !runs_.RunActive(); }, kRunLimit));
        ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
    };
    runThroughTheStation();
    const std::string systemBefore = [&] {
        std::ifstream in(station_->tool / "System.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    {
        platform::IniFile system(station_->tool / "System.ini");
        ASSERT_TRUE(system.WriteInteger("OPTION", "ENABLECLEARSMARTTOOL", 1).ok());
        ASSERT_TRUE(system.WriteInteger("OPTION", "DoClearSmart", 1).ok());
    }
    // The options are read when the window opens.
    TearDown();
    SetUp();
    runThroughTheStation();
    std::ofstream(station_->tool / "System.ini", std::ios::binary) << systemBefore;
    Peer station = Peer::Connect(serverPort_);
    ASSERT_TRUE(station.ok());
    for (std::uint32_t port = 0; port < 12; ++port) {
        std::string reply;
        WhilePumping([&] {
            station.Send(StationPacket(5, kFull, port));
            reply = station.ReceiveBytes(kFull, seconds(10));
        });
        ASSERT_EQ(reply.size(), kFull) << port;
        EXPECT_EQ(Le32(reply, kErrorCode), 0) << "port " << port;
        EXPECT_NE(form_->ports[port].LB_DeviceStatus->text().toStdString().find("Clear Smart Pass"), std::string::npos)
            << form_->ports[port].LB_DeviceStatus->text().toStdString();
    }
}

// Two station programs during one run: one starts it and asks "running?" while Start is still
// under way, then leaves; the other polls "device ready" through the run (600 times, or for 3 s
// at most). Every request is answered in its order, each poll at once with 0; the rescans they
// asked for are one rescan after the run, which keeps the panels' and the report dialog's results.
TEST_F(StationPeers, TwoStationProgramsThroughARunOneLeavingTheOtherPolling) {
    Peer starter = Peer::Connect(serverPort_);
    Peer poller = Peer::Connect(serverPort_);
    ASSERT_TRUE(starter.ok() && poller.ok());
    auto counting = std::make_shared<CountingEnumerator>(*station_->simulation);
    platform::ScopedDeviceEnumerator countScans(counting);
    form_->RescanKeepingResults();
    const int scansPerRescan = counting->scans.exchange(0);
    ASSERT_GT(scansPerRescan, 0);

    std::string startReplies;
    int polled = 0, pollsInRun = 0, slowPolls = 0;
    bool allAnswered = true;
    std::atomic<bool> started{false};
    std::thread starterThread([&] {
        // The second request arrives while Start runs: it is answered after Start's reply.
        starter.Send(StationPacket(7));
        std::this_thread::sleep_for(milliseconds(20));
        starter.Send(StationPacket(4));
        startReplies = starter.ReceiveBytes(2 * kFull, seconds(60));
        started = true;
        starter.Close();  // leaves mid-run
    });
    WhilePumping([&] {
        while (!started) std::this_thread::sleep_for(milliseconds(5));
        // The polls end well inside the run however slowly the machine answers them: a poll that
        // comes after the run's end rescans at once and clears the results.
        const auto pollsEnd = Clock::now() + seconds(3);
        for (; polled < 600 && Clock::now() < pollsEnd; ++polled) {
            const auto sent = Clock::now();
            allAnswered = false;
            if (!poller.Send(StationPacket(3, kFull, 1))) break;
            const std::string answer = poller.ReceiveBytes(kFull, seconds(10));
            if (answer.size() != kFull) break;
            allAnswered = true;
            if (Clock::now() - sent > kAtOnce) ++slowPolls;
            if (Le32(answer, kDeviceReady) == 0) ++pollsInRun;
            if (polled == 10) {
                // A third program asks and leaves before its answer comes.
                Peer hasty = Peer::Connect(serverPort_);
                hasty.Send(StationPacket(3, kFull, 1));
            }
        }
    });
    starterThread.join();
    ASSERT_EQ(startReplies.size(), 2 * kFull) << "Start's reply, then the running state";
    EXPECT_EQ(startReplies[4], 7);
    EXPECT_EQ(startReplies[kFull + 4], 4);
    EXPECT_TRUE(allAnswered) << "every poll answered";
    EXPECT_GT(polled, 10) << "the polls went on past the third program's";
    EXPECT_EQ(slowPolls, 0);
    ASSERT_GT(pollsInRun, 0) << "the polls came during the run";

    ASSERT_TRUE(PumpFor([&] { return !runs_.RunActive(); }, kRunLimit));
    counting->scans = 0;
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
    // The rescan that waited for the run follows its finish.
    PumpFor([] { return false; }, milliseconds(500));
    EXPECT_LE(counting->scans.load(), scansPerRescan) << "at most one rescan after the run";
    for (int port = 0; port < kPorts; ++port) {
        EXPECT_EQ(form_->PortResultSummaries[static_cast<std::size_t>(port)].state, 1) << port;
        EXPECT_FALSE(form_->ports[static_cast<std::size_t>(port)].LB_DeviceStatus->text().isEmpty()) << port;
    }
    // The report-status dialog still has each port's result to show.
    const auto reportOf = [&](int port) {
        form_->FM_ReportStatus->SetReportPort(port);
        form_->FM_ReportStatus->FormShow();
        return form_->FM_ReportStatus->Edit_Status->text() + "|" +
               form_->FM_ReportStatus->Memo_Information->toPlainText();
    };
    const QString keptReport = reportOf(0);
    EXPECT_TRUE(keptReport.contains("Pass", Qt::CaseInsensitive)) << keptReport.toStdString();
    EXPECT_TRUE(reportOf(11).contains("Pass", Qt::CaseInsensitive)) << reportOf(11).toStdString();
    // After the run a poll rescans at once, and that rescan clears the results; a request sent
    // while the rescan runs is answered after the poll's reply.
    std::string after;
    WhilePumping([&] {
        // The second request goes out once the rescan has begun: sent before the tool read the
        // first, the two would be read as one packet.
        const int scansBefore = counting->scans.load();
        poller.Send(StationPacket(3, kFull, 1));
        const auto limit = std::chrono::steady_clock::now() + seconds(30);
        while (counting->scans.load() == scansBefore && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(milliseconds(5));
        poller.Send(StationPacket(2, 8));
        after = poller.ReceiveBytes(kFull + 8, seconds(30));
    });
    ASSERT_EQ(after.size(), kFull + 8);
    EXPECT_EQ(after[4], 3);
    EXPECT_EQ(after[kFull + 4], 2);
    EXPECT_EQ(after[kFull + 6], 12);
    EXPECT_EQ(Le32(after, kDeviceReady), 0) << "Start stays hidden until Restart or Stop";
    EXPECT_EQ(form_->PortResultSummaries[0].state, 0);
    EXPECT_NE(reportOf(0), keptReport) << "the rescan after the run left the old report";

    // Stop answers first and then stops; a request sent meanwhile is answered after it. The
    // request goes out once Stop's answer is in, so that the tool reads it as a packet of its own.
    std::string stopReplies;
    WhilePumping([&] {
        poller.Send(StationPacket(8));
        stopReplies = poller.ReceiveBytes(kFull, seconds(120));
        poller.Send(StationPacket(2, 8));
        stopReplies += poller.ReceiveBytes(8, seconds(120));
    });
    ASSERT_EQ(stopReplies.size(), kFull + 8);
    EXPECT_EQ(stopReplies[4], 8);
    EXPECT_EQ(stopReplies[kFull + 4], 2);
    EXPECT_EQ(stopReplies[kFull + 6], 12);
}

// Station requests that arrive while the tool waits with its events pumped run after that wait,
// never inside it: a rescan inside the operator's panel read would join or replace the reader the
// read still waits on, one inside Start would re-map the ports under its preparation, one inside
// the finish would rescan under its closing, one inside a station's rescan would rescan inside a
// rescan. Every pump is slowed, as on a busy machine, and a device-ready poll is made to arrive in
// the middle of each of these waits.
TEST_F(StationPeers, RequestsArrivingDuringAWaitRunAfterItAndTheToolLives) {
    Peer station = Peer::Connect(serverPort_);
    ASSERT_TRUE(station.ok());
    std::vector<std::string> paths;
    std::vector<std::string> targets;  // a poll arrives at the first pump whose frames name one
    std::set<std::string> hit;
    SetEventPumpHookForTests([&](std::string_view path) {
        std::this_thread::sleep_for(milliseconds(3));
        paths.emplace_back(path);
        for (auto it = targets.begin(); it != targets.end(); ++it) {
            if (path.find(*it) == std::string_view::npos) continue;
            hit.insert(*it);
            targets.erase(it);
            station.Send(StationPacket(3, kFull, 1));
            // On the tool's socket before this pump reads.
            std::this_thread::sleep_for(milliseconds(30));
            break;
        }
    });
    struct Unhook {
        ~Unhook() { SetEventPumpHookForTests({}); }
    } unhook;
    std::string replies;
    const auto answered = [&](std::size_t count) {
        return PumpFor(
            [&] {
                replies += station.ReadNow();
                return replies.size() >= count * kFull;
            },
            seconds(60));
    };

    // The operator's rescan, and a poll during its panel read.
    targets = {"panel read"};
    form_->BTN_InitSystemHdd->click();
    ASSERT_TRUE(answered(1)) << "the poll sent during the panel read was not answered";
    // The operator's Start, and a poll during its preparation: answered once Start is over, in
    // the run, with Start disabled; its rescan waits for the run's end.
    targets = {"start"};
    form_->BTN_MultiDeviceStart2->click();
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(Le32(replies.substr(kFull), kDeviceReady), 0) << "the poll was answered before Start had begun the run";
    // The finish, and a poll while it waits; that poll's rescan, and one more poll during its
    // panel read (a rescan asked for inside a rescan).
    targets = {"finish", "panel read"};
    ASSERT_TRUE(PumpFor([&] { return RunOver() && targets.empty(); }, kRunLimit));
    ASSERT_TRUE(answered(4));

    EXPECT_EQ(hit, (std::set<std::string>{"panel read", "start", "finish"}));
    // Nothing a request or a button asked for ran inside a wait: a job is always the outermost frame.
    for (const std::string& path : paths) EXPECT_EQ(path.find("/job"), std::string::npos) << path;
    for (int port = 0; port < kPorts; ++port)
        EXPECT_EQ(form_->PortResultSummaries[static_cast<std::size_t>(port)].state, 0) << "the polls after the run rescan";
    // Each poll was answered once, and the tool goes on answering.
    PumpFor([] { return false; }, milliseconds(500));
    replies += station.ReadNow();
    ASSERT_EQ(replies.size(), 4 * kFull);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(replies[i * kFull + 4], 3) << i;
    ASSERT_TRUE(station.Send(StationPacket(2, 8)));
    replies.clear();
    ASSERT_TRUE(PumpFor(
        [&] {
            replies += station.ReadNow();
            return replies.size() >= 8;
        },
        seconds(30)));
    EXPECT_EQ(replies[6], 12);
}

// The RDTResult page's read run releases what the stations asked for while it read: each
// device-ready poll during the read is answered at once, and so is every poll after it.
TEST_F(StationPeers, PollsDuringAnRdtReadRunAreEachAnsweredOnceAndTheQueueIsFreeAfterIt) {
    Peer poller = Peer::Connect(serverPort_);
    ASSERT_TRUE(poller.ok());
    std::string replies;
    std::size_t asked = 0;
    const auto poll = [&] {
        poller.Send(StationPacket(3, kFull, 1));
        ++asked;
        return PumpFor(
            [&] {
                replies += poller.ReadNow();
                return replies.size() >= asked * kFull;
            },
            seconds(30));
    };
    form_->PC_Main->setCurrentWidget(form_->TS_RDT);
    form_->system().EnRDTCHCETH = 0;
    form_->Button_ShowRDTResult->click();
    ASSERT_TRUE(runs_.RdtReadRunning());
    int inRun = 0;
    while (runs_.RunActive() && inRun < 50) {
        ASSERT_TRUE(poll()) << "poll " << asked << " during the read was not answered";
        ++inRun;
    }
    ASSERT_GT(inRun, 0) << "the read ended before a poll came";
    ASSERT_TRUE(PumpFor([&] { return !runs_.RdtReadRunning() && RunOver(); }, kRunLimit)) << "the read did not end";
    for (int after = 0; after < 3; ++after) ASSERT_TRUE(poll()) << "poll " << asked << " after the read was not answered";
    PumpFor([] { return false; }, milliseconds(500));
    replies += poller.ReadNow();
    EXPECT_EQ(replies.size(), asked * kFull) << "a poll was answered twice";
    for (std::size_t i = 0; i < asked && (i + 1) * kFull <= replies.size(); ++i) EXPECT_EQ(replies[i * kFull + 4], 3) << i;
    form_->PC_Main->setCurrentWidget(form_->TS_MultiDevice);
}

// A "@START_TEST" that comes while a run goes on is answered once, after its own run, with its
// own number of words; the run that was going on answers with its own words only.
TEST_F(StationPeers, LineServerStartDuringARunIsAnsweredAfterItsOwnRun) {
    Peer server = AcceptLineClient();
    ASSERT_TRUE(server.ok());
    std::string reports;
    WhilePumping([&] {
        ASSERT_TRUE(server.Send("@START_TEST 111111111111+"));
        std::this_thread::sleep_for(milliseconds(1500));
        ASSERT_TRUE(server.Send("@START_TEST 101+"));
        // Both reports, however long the two runs take.
        reports = server.Receive([](const std::string& s) { return std::count(s.begin(), s.end(), '+') >= 2; },
                                 2 * kRunLimit);
    }, 2 * kRunLimit + seconds(60));
    EXPECT_EQ(reports, TestDone("0000", 12) + TestDone("0000", 3));
    ASSERT_TRUE(PumpFor([&] { return RunOver(); }, seconds(60)));
    // Nothing more comes: each request had its one answer.
    std::string more;
    WhilePumping([&] { more = server.ReceiveFor(milliseconds(800)); });
    EXPECT_EQ(more, "");
}

}  // namespace
}  // namespace fabtool::ui
