// The station links end to end: the program runs offscreen on the twelve simulated drives of a
// copy of the built tool folder (a process of its own, as the line starts it), and the test is
// the station's peer: a serial controller on a pseudo-terminal, a line server the tool connects
// to, and a station program that talks to the tool's server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "StationPacket.h"
#include "TestPaths.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fabtool::stations::StationCommand;
namespace packet = fabtool::stations::packet;

// A whole 12-port run on the simulated drives, with room for a loaded machine.
constexpr auto kRunLimit = std::chrono::seconds(600);

// A copy of the built tool folder with a drive state of its own, and the program started in it.
class ToolProcess {
public:
    explicit ToolProcess(const std::string& name) {
        root_ = fs::path(::testing::TempDir()) / ("station_e2e_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        tool_ = root_ / "tool";
        fs::create_directories(root_ / "state");
        fabtest::CopyToolFolder(tool_);
    }
    ~ToolProcess() {
        Kill();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& tool() const { return tool_; }
    platform::IniFile SystemIni() const { return platform::IniFile(tool_ / "System.ini"); }

    void Start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(tool_.c_str()) != 0) ::_exit(127);
            const std::string out = (root_ / "program.log").string();
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("FAB_SIMULATION_STATE", (root_ / "state").c_str(), 1);
            ::execl("./VX4810QT_FabTool", "VX4810QT_FabTool", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // The program's exit code once it has ended by itself within limit; -1 when it had not.
    int WaitExit(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (pid_ > 0 && Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string Output() const {
        std::ifstream in(root_ / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The daily run log's rows (everything below its header).
    std::vector<std::string> RunLogRows() const {
        std::vector<std::string> rows;
        for (const auto& entry : fs::recursive_directory_iterator(tool_ / "Log File")) {
            const auto leaf = entry.path().filename().string();
            if (!entry.is_regular_file() || entry.path().parent_path() != tool_ / "Log File") continue;
            if (leaf.find("_CMD_") != std::string::npos || !leaf.ends_with(".txt")) continue;
            std::ifstream in(entry.path());
            bool belowHeader = false;
            for (std::string line; std::getline(in, line);) {
                if (!belowHeader) {
                    belowHeader = line.find("Pretest") != std::string::npos;
                    continue;
                }
                if (!line.empty()) rows.push_back(line);
            }
        }
        return rows;
    }

private:
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    fs::path root_;
    fs::path tool_;
    pid_t pid_ = -1;
};

// Reads from fd until done(received) holds or the limit passes; returns what came.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done, std::chrono::seconds limit,
                      ToolProcess& program) {
    std::string received;
    const auto end = Clock::now() + limit;
    while (!done(received) && Clock::now() < end && program.Running()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0) break;
    }
    return received;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A listening socket on 127.0.0.1 with a port the system chose.
int ListenLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The serial controller's side of the link: the master of a pseudo-terminal whose slave the tool
// opens as its COM port ([RS232] ComportDevice).
struct PseudoTerminal {
    int master = -1;
    int keep = -1;
    std::string slave;
    ~PseudoTerminal() {
        if (keep >= 0) ::close(keep);
        if (master >= 0) ::close(master);
    }
};

void OpenPseudoTerminal(PseudoTerminal& pty) {
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(::grantpt(pty.master), 0);
    ASSERT_EQ(::unlockpt(pty.master), 0);
    pty.slave = ::ptsname(pty.master);
    // The slave stays open on this side too, so the pseudo-terminal never hangs up between opens.
    pty.keep = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(pty.keep, 0);
    // A serial line echoes nothing; the tool sets its own side up when it opens it.
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.keep, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pty.keep, TCSANOW, &raw), 0);
}

// Zov mode with the serial link on the pseudo-terminal; then the program starts.
void StartSerialStation(ToolProcess& program, const PseudoTerminal& pty) {
    {
        auto system = program.SystemIni();
        ASSERT_TRUE(system.WriteInteger("OPTION", "ZovMPMode", 1).ok());
        ASSERT_TRUE(system.WriteInteger("RS232", "EnableUART", 1).ok());
        ASSERT_TRUE(system.WriteString("RS232", "ComportDevice", pty.slave).ok());
        // A pseudo-terminal carries no parity bit: the line runs without one.
        ASSERT_TRUE(system.WriteInteger("RS232", "RS232Parity", 0).ok());
    }
    program.Start();
}

// Asks for a scan until the tool answers (its link is then open), then waits until the line is
// quiet, so no second answer to a SCAN still under way mixes in.
void WaitUntilTheLinkAnswers(const PseudoTerminal& pty, ToolProcess& program) {
    std::string scan;
    for (int attempt = 0; attempt < 120 && scan.find("SCAN_READY") == std::string::npos; ++attempt) {
        ASSERT_TRUE(program.Running()) << program.Output();
        ASSERT_TRUE(WriteAll(pty.master, "SCAN"));
        scan += ReadUntil(pty.master, [](const std::string& s) { return s.find("SCAN_READY") != std::string::npos; },
                          std::chrono::seconds(1), program);
    }
    ASSERT_NE(scan.find("SCAN_READY"), std::string::npos) << program.Output();
    (void)ReadUntil(pty.master, [](const std::string&) { return false; }, std::chrono::seconds(2), program);
}

// The serial controller on the master side of a pseudo-terminal whose slave the tool opens as
// its COM port ([RS232] ComportDevice). It asks for a scan until the tool answers (the link is
// then open), starts all twelve ports and gets one result code per port after the run; then it
// closes the tool.
TEST(StationEndToEnd, SerialControllerStartsTwelvePortsGetsTheirResultsAndClosesTheTool) {
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
    const int master = pty.master;
    ToolProcess program("rs232");
    ASSERT_NO_FATAL_FAILURE(StartSerialStation(program, pty));
    ASSERT_NO_FATAL_FAILURE(WaitUntilTheLinkAnswers(pty, program));

    ASSERT_TRUE(WriteAll(master, "START_TEST 111111111111"));
    const std::string expected = "00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    const std::string reply = ReadUntil(
        master, [&](const std::string& s) { return s.size() >= expected.size(); }, kRunLimit, program);
    EXPECT_EQ(reply, expected) << "twelve passed ports, each its sub code 00\n" << program.Output();
    const auto rows = program.RunLogRows();
    EXPECT_EQ(rows.size(), 12u);
    for (const auto& row : rows) EXPECT_NE(row.find("\tPass"), std::string::npos) << row;

    ASSERT_TRUE(WriteAll(master, "CLOSE_AP"));
    EXPECT_EQ(program.WaitExit(std::chrono::seconds(60)), 0) << program.Output();
}

// Writes bytes in pieces of the given size, pausing between them, as a slow controller types.
bool WriteSlowly(int fd, std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        if (!WriteAll(fd, bytes.substr(0, n))) return false;
        bytes.remove_prefix(n);
        if (!bytes.empty()) std::this_thread::sleep_for(pause);
    }
    return true;
}

// A controller at 9600 baud delivers a command a byte or a few at a time: the bytes that come
// until the line has been quiet for 200 ms are one command, typed a byte a millisecond, a byte
// every 33 ms (a slow controller) or sent in 16-byte pieces 16 ms apart. A start without flags
// is answered after its run as well, and so is a start whose run hears line noise: bytes that
// name no command leave the run's request alone.
TEST(StationEndToEnd, SerialCommandsTypedSlowlyAreUnderstoodAndEveryStartIsAnswered) {
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
    const int master = pty.master;
    ToolProcess program("rs232slow");
    ASSERT_NO_FATAL_FAILURE(StartSerialStation(program, pty));
    ASSERT_NO_FATAL_FAILURE(WaitUntilTheLinkAnswers(pty, program));

    const std::string twelve = "00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        std::string command;
        std::size_t piece;
        milliseconds pause;
        std::string reply;
        std::string noise = {};  // sent 0.5 s after the command, while its run goes on
    } cases[] = {
        {"a byte a millisecond", "START_TEST 111111111111", 1, milliseconds(1), twelve},
        {"a byte every 33 ms", "START_TEST 111111111111", 1, milliseconds(33), twelve},
        {"16-byte pieces 16 ms apart", "START_TEST 111111111111", 16, milliseconds(16), twelve},
        {"noise during the run", "START_TEST 111111111111", 1, milliseconds(1), twelve, "\r\nHELLO \xFF\x01"},
        {"no flags", "START_TEST ", 1, milliseconds(1), "00 "},
        {"scan a byte a millisecond", "SCAN", 1, milliseconds(1), "SCAN_READY"},
    };
    std::size_t runs = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSlowly(master, c.command, c.piece, c.pause));
        if (!c.noise.empty()) {
            std::this_thread::sleep_for(milliseconds(500));
            ASSERT_TRUE(WriteAll(master, c.noise));
        }
        const std::string reply = ReadUntil(
            master, [&](const std::string& s) { return s.size() >= c.reply.size(); }, kRunLimit, program);
        EXPECT_EQ(reply, c.reply) << c.what << "\n" << program.Output();
        if (c.command.starts_with("START_TEST")) runs += 12;
        EXPECT_EQ(program.RunLogRows().size(), runs) << c.what;
        // Nothing more follows: the command was understood once, not as pieces.
        EXPECT_EQ(ReadUntil(master, [](const std::string&) { return false; }, std::chrono::seconds(1), program), "")
            << c.what;
    }
}

// Input that is no command, commands joined in one burst, a command split by a pause longer than
// its window, and a burst longer than a command: each is read as the window and the 64-byte limit
// cut it, answered only when a piece holds a command, and never leaves bytes behind for the next.
TEST(StationEndToEnd, SerialInputThatIsNoCommandJoinedSplitOrOversizedIsReadAsItsPiecesSay) {
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
    const int master = pty.master;
    ToolProcess program("rs232odd");
    ASSERT_NO_FATAL_FAILURE(StartSerialStation(program, pty));
    ASSERT_NO_FATAL_FAILURE(WaitUntilTheLinkAnswers(pty, program));

    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // sent 700 ms apart, past a command's window
        std::string reply;
    } cases[] = {
        {"no command", {"HELLO\r\n"}, ""},
        {"zero bytes and noise", {std::string("\0\0SCAN", 6), "\xFF\xFE\x01"}, ""},
        // One burst holding a scan and a start is a scan only: nothing runs.
        {"joined", {"SCAN START_TEST 111111111111"}, "SCAN_READY"},
        {"split past the window", {"SC", "AN"}, ""},
        // 64 bytes are a command of their own; what follows is the next command.
        {"oversized", {std::string(64, 'x') + "SCAN"}, "SCAN_READY"},
        {"oversized start", {std::string(60, 'x') + "START_TEST 1"}, ""},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));
            ASSERT_TRUE(WriteAll(master, c.pieces[i]));
        }
        const std::string reply =
            ReadUntil(master, [](const std::string&) { return false; }, std::chrono::seconds(3), program);
        EXPECT_EQ(reply, c.reply) << c.what << "\n" << program.Output();
        EXPECT_TRUE(program.RunLogRows().empty()) << c.what << ": a run was started";
        // The next command has its own answer.
        ASSERT_TRUE(WriteAll(master, "SCAN"));
        EXPECT_EQ(ReadUntil(master, [](const std::string& s) { return s.size() >= 10; }, std::chrono::seconds(30),
                            program),
                  "SCAN_READY")
            << c.what;
    }
    ASSERT_TRUE(program.Running()) << program.Output();
}

// A scan asked for while the run goes on would pull the drives from under its workers: the
// serial controller's "SCAN" waits, and "SCAN_READY" comes only after the run has finished and
// the rescan has really happened. A "CLOSE_AP" during the run ends the tool after it.
TEST(StationEndToEnd, SerialScanAndCloseDuringARunWaitForTheRunsEnd) {
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
    const int master = pty.master;
    ToolProcess program("rs232scan");
    ASSERT_NO_FATAL_FAILURE(StartSerialStation(program, pty));
    ASSERT_NO_FATAL_FAILURE(WaitUntilTheLinkAnswers(pty, program));

    ASSERT_TRUE(WriteAll(master, "START_TEST 111111111111"));
    // Each command well inside the run (it takes several seconds) and in a chunk of its own
    // (a chunk holding both would be read as its "SCAN" alone). Closing the tool now would cut
    // the drives off mid-run: the close waits for the run's end as well.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(program.RunLogRows().empty()) << "the run is still going on";
    ASSERT_TRUE(WriteAll(master, "CLOSE_AP"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(program.Running()) << "the tool did not close during the run";
    ASSERT_TRUE(program.RunLogRows().empty()) << "the run is still going on";
    ASSERT_TRUE(WriteAll(master, "SCAN"));
    const std::string reply = ReadUntil(
        master, [](const std::string& s) { return s.find("SCAN_READY") != std::string::npos; }, kRunLimit, program);
    // The scan cleared the start request, so the run's end sends no result reply.
    EXPECT_EQ(reply, "SCAN_READY") << program.Output();
    EXPECT_EQ(program.RunLogRows().size(), 12u) << "the scan ran after the run had finished";
    EXPECT_EQ(program.WaitExit(std::chrono::seconds(60)), 0) << "then the tool closed\n" << program.Output();
}

// The tool as the line server's client: AUTOCONNECTNET takes the server's address from the
// port-info INI the configuration names; "@START_TEST" with twelve flags runs the twelve ports
// and "@TEST_DONE" comes back with one result word each; a port a request leaves out is not run.
TEST(StationEndToEnd, LineServerStartsARunAndGetsTestDone) {
    std::uint16_t port = 0;
    const int listener = ListenLoopback(port);
    ASSERT_GE(listener, 0);

    ToolProcess program("tcpclient");
    {
        std::ofstream info(program.tool() / "PortInfo.ini");
        info << "[TCPIP]\nHOST_IP_ADDR=127.0.0.1\nHOST_PORT=" << port << "\n";
        // With the port-info INI the ports are those its hardware ports name: the simulated
        // drives sit on PCI buses 0x11 to 0x1C.
        info << "[PortSetting]\nSet=17,18,19,20,21,22,23,24,25,26,27,28\n";
    }
    {
        platform::IniFile config(program.tool() / "Config" / "Demo.ini");
        ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "PORT_INFO", (program.tool() / "PortInfo.ini").string()).ok());
        auto system = program.SystemIni();
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "AUTOCONNECTNET", 1).ok());
    }
    program.Start();

    int peer = -1;
    for (int waited = 0; waited < 600 && peer < 0 && program.Running(); ++waited) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ASSERT_GE(peer, 0) << "the tool connects at its first showing\n" << program.Output();
    // The tool connects before its first scan ends; the run needs the drives scanned.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    ASSERT_TRUE(WriteAll(peer, "@START_TEST 111111111111+"));
    const std::string reply =
        ReadUntil(peer, [](const std::string& s) { return s.find('+') != std::string::npos; }, kRunLimit, program);
    std::string expected = "@TEST_DONE";
    for (int i = 0; i < 12; ++i) expected += " 0000";
    expected += "+";
    EXPECT_EQ(reply, expected) << program.Output();
    EXPECT_EQ(program.RunLogRows().size(), 12u);

    // The next request names three ports and leaves the second out: the second does not run,
    // and the report has one word per flag.
    ASSERT_TRUE(WriteAll(peer, "@START_TEST 101+"));
    const std::string second =
        ReadUntil(peer, [](const std::string& s) { return s.find('+') != std::string::npos; }, kRunLimit, program);
    EXPECT_EQ(second, "@TEST_DONE 0000 0000 0000+") << program.Output();
    // Ports it does not name at all are not held back: eleven ports run, the second one not.
    const auto rows = program.RunLogRows();
    ASSERT_EQ(rows.size(), 23u) << program.Output();
    for (std::size_t i = 12; i < rows.size(); ++i) EXPECT_EQ(rows[i].find("\t000001  "), std::string::npos) << rows[i];
    ::close(peer);
    ::close(listener);
}

// A station program against the tool's server: it reads the tool's name, port count and
// running state, hands over each port's serial number and starts a run. Asked during the run
// whether a device is ready, it hears "no" at once (the rescan it asks for waits for the run's
// end); the tool reports "running" once the run is over and its Stop button shows, and the
// drives then carry the serials the station gave.
TEST(StationEndToEnd, StationProgramReadsTheToolHandsOverSerialsAndStartsARun) {
    if (!PortFree(fabtool::stations::kStationServerPort)) GTEST_SKIP() << "port 8246 is in use on this machine";
    ToolProcess program("server");
    {
        auto system = program.SystemIni();
        ASSERT_TRUE(system.WriteInteger("FUNCTION", "EnableBrisvelTcpIp", 1).ok());
        ASSERT_TRUE(system.WriteString("TCP/IP", "ServerListenAddress", "127.0.0.1").ok());
    }
    program.Start();

    int fd = -1;
    for (int attempt = 0; attempt < 600 && fd < 0 && program.Running(); ++attempt) {
        fd = ConnectLoopback(fabtool::stations::kStationServerPort);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(fd, 0) << program.Output();

    auto ask = [&](StationCommand command, std::size_t length, std::int32_t port, std::string_view serial,
                   std::chrono::seconds limit) {
        std::string request = fabtool::stations::MakeStationPacket(command, length, port);
        if (!serial.empty()) request.replace(packet::kSerial, serial.size(), serial);
        EXPECT_TRUE(WriteAll(fd, request));
        const std::string answer = ReadUntil(
            fd, [&](const std::string& s) { return s.size() >= length; }, limit, program);
        EXPECT_EQ(answer.size(), length) << "the reply has the request's length";
        return std::vector<std::uint8_t>(answer.begin(), answer.end());
    };
    constexpr std::size_t kFull = 448;
    const auto seconds = std::chrono::seconds(30);

    const auto name = ask(StationCommand::ToolName, kFull, 0, {}, seconds);
    ASSERT_EQ(name.size(), kFull);
    EXPECT_EQ(fabtool::stations::ReadUtf16Field(name, packet::kToolName, packet::kToolNameUnits), "VX4810QT_FabTool");
    const auto count = ask(StationCommand::PortCount, 8, 0, {}, seconds);
    ASSERT_EQ(count.size(), 8u);
    EXPECT_EQ(count[packet::kPortCount], 12);
    const auto idle = ask(StationCommand::Running, kFull, 0, {}, seconds);
    ASSERT_EQ(idle.size(), kFull);
    EXPECT_EQ(fabtool::stations::ReadLe32(idle, packet::kRunning), 0);
    // The scan of the first showing may still be under way: ask until port 1 is ready.
    bool ready = false;
    for (int attempt = 0; attempt < 60 && !ready; ++attempt) {
        const auto answer = ask(StationCommand::DeviceReady, kFull, 1, {}, seconds);
        ready = answer.size() == kFull && fabtool::stations::ReadLe32(answer, packet::kDeviceReady) == 1;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(ready) << program.Output();

    std::vector<std::string> serials;
    for (int port = 1; port <= 12; ++port) {
        char serial[21];
        std::snprintf(serial, sizeof serial, "STN%017d", port);
        serials.emplace_back(serial);
        (void)ask(StationCommand::SerialNumber, kFull, port, serials.back(), seconds);
    }
    (void)ask(StationCommand::Start, kFull, 0, {}, seconds);
    const auto during = ask(StationCommand::DeviceReady, kFull, 1, {}, seconds);
    ASSERT_EQ(during.size(), kFull) << program.Output();
    EXPECT_EQ(fabtool::stations::ReadLe32(during, packet::kDeviceReady), 0) << "asked while the run went on";
    bool over = false;
    const auto end = Clock::now() + kRunLimit;
    while (!over && Clock::now() < end && program.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto state = ask(StationCommand::Running, kFull, 0, {}, seconds);
        over = state.size() == kFull && fabtool::stations::ReadLe32(state, packet::kRunning) == 1;
    }
    ASSERT_TRUE(over) << program.Output();
    const auto rows = program.RunLogRows();
    ASSERT_EQ(rows.size(), 12u) << program.Output();
    for (const auto& row : rows) EXPECT_NE(row.find("\tPass"), std::string::npos) << row;
    for (const auto& serial : serials) {
        bool logged = false;
        for (const auto& row : rows) logged = logged || row.find(serial) != std::string::npos;
        EXPECT_TRUE(logged) << serial << " is the serial of its drive";
    }
    const auto error = ask(StationCommand::Error, kFull, 1, {}, seconds);
    ASSERT_EQ(error.size(), kFull);
    EXPECT_EQ(fabtool::stations::ReadLe32(error, packet::kErrorCode), 0) << "port 1 passed: no error code";
    EXPECT_EQ(fabtool::stations::ReadUtf16Field(error, packet::kFileName, 10), "dummy.txt");
    ::close(fd);
}

}  // namespace
