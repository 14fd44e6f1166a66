/*
 * Builds station requests, hands each one with a StationState to HandleStationPacket, and checks
 * the list of actions that comes back. A reply has the length of its request and starts from the
 * request's own bytes, with the answer written over some of them, so several tests compare the two
 * directly. Where the order of a reply and a rescan, start or stop matters, a test indexes the
 * list instead of searching it with ReplyOf. Each test makes its own state, so they can run in any
 * order.
 */
#include "StationPacket.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <vector>

namespace fabtool::stations {
namespace {

using Kind = StationAction::Kind;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The length is that of the whole packet, and the reply is expected to have it too. The default
// port 0 is outside 1..12, so a test of a per-port command has to pass a port.
std::vector<std::uint8_t> Packet(StationCommand command, std::size_t length, std::int32_t port = 0) {
    return Bytes(MakeStationPacket(command, length, port));
}

// The reply among the actions, as bytes; empty when there is none.
std::vector<std::uint8_t> ReplyOf(const StationActions& actions) {
    // No reply and a reply with empty text both give an empty vector, so the tests that index into
    // the result assert its size first.
    for (const auto& a : actions)
        if (a.kind == Kind::Reply) return Bytes(a.text);
    return {};
}

TEST(StationPacket, PortCountPacketOfEightBytesComesBackWithTwelve) {
    auto request = Packet(StationCommand::PortCount, 8);
    request[5] = 0xA5;  // reserved bytes are returned as received
    request[7] = 0x5A;
    auto reply = ReplyOf(HandleStationPacket(request, StationState{}));
    ASSERT_EQ(reply.size(), 8u);
    // Copying the request makes the comparison cover all eight bytes: offset 6 becomes 12, while
    // 0xA5 at offset 5 and 0x5A at offset 7 must survive.
    auto expected = request;
    expected[6] = 12;
    EXPECT_EQ(reply, expected);
}

TEST(StationPacket, PacketsThatAreNotAnswered) {
    // The literals with zero bytes need the explicit length 8, since a string built from the
    // pointer alone would end at the first zero. The second row differs from good magic only in
    // its case.
    std::vector<std::vector<std::uint8_t>> unanswered = {
        Bytes(std::string("dmcX\x02\0\0\0", 8)),  // bad magic
        Bytes(std::string("DMCT\x02\0\0\0", 8)),
        Packet(StationCommand::PortCount, 8),     // command patched to 0 and 9 below
        Packet(StationCommand::PortCount, 8),
        Bytes("dmct"),                             // no command byte
        {},
        std::vector<std::uint8_t>(kStationPacketSize + 1, 0),
    };
    // Offset 4 is the command byte, right after the four magic bytes. Magic and length stay good
    // in these two rows, so only the command value can be what is refused.
    unanswered[2][4] = 0;
    unanswered[3][4] = 9;
    for (std::size_t i = 0; i < unanswered.size(); ++i)
        EXPECT_TRUE(HandleStationPacket(unanswered[i], StationState{}).empty()) << i;
}

TEST(StationPacket, ToolNameIsUtf16LittleEndianAndZeroTerminated) {
    auto reply = ReplyOf(HandleStationPacket(Packet(StationCommand::ToolName, 200), StationState{}));
    ASSERT_EQ(reply.size(), 200u);
    // The low byte of each unit comes first, so 'V' is at 44 with its zero high byte at 45, and
    // 'X' follows at 46.
    EXPECT_EQ(reply[44], 'V');
    EXPECT_EQ(reply[45], 0);
    EXPECT_EQ(reply[46], 'X');
    EXPECT_EQ(ReadUtf16Field(reply, packet::kToolName, packet::kToolNameUnits), "VX4810QT_FabTool");
    // The name has 16 characters of two bytes each, which puts both bytes of the terminator at 44
    // + 32 = 76 and 77.
    EXPECT_EQ(reply[44 + 2 * 16], 0);
    EXPECT_EQ(reply[44 + 2 * 16 + 1], 0);
}

TEST(StationPacket, DeviceReadyAndRescanOrder) {
    // The first row is the only one that is ready: start enabled, device attached, no run and a
    // port within 1..12. In this table the place of the rescan changes only with runActive.
    struct Case {
        bool startEnabled, attached, runActive;
        std::int32_t port;
        std::int32_t ready;
        bool rescanFirst;
    } cases[] = {
        {true, true, false, 5, 1, true},
        {false, true, false, 5, 0, true},
        {true, false, false, 5, 0, true},
        // During a run: ready 0, answered at once; the rescan comes after (and waits).
        {false, true, true, 5, 0, false},
        // Ports outside 1..12 read no table: not ready.
        {true, true, false, 0, 0, true},
        {true, true, false, 13, 0, true},
        {true, true, false, -1, 0, true},
        // The extremes of the i32 field (0x80000000, 0x7FFFFFFF) are just as far out of range.
        {true, true, false, INT32_MIN, 0, true},
        {true, true, false, INT32_MAX, 0, true},
    };
    for (const auto& c : cases) {
        StationState state;
        state.startEnabled = c.startEnabled;
        state.runActive = c.runActive;
        // Every port gets the same attached flag, so in the rows with an out-of-range port the
        // port number alone makes the answer 0.
        state.deviceAttached.fill(c.attached);
        auto actions = HandleStationPacket(Packet(StationCommand::DeviceReady, 64, c.port), state);
        ASSERT_EQ(actions.size(), 2u);
        // With exactly two actions, the one that is not the rescan has to be the reply that the
        // next check reads.
        EXPECT_EQ(actions[c.rescanFirst ? 0 : 1], RescanAction()) << c.port;
        EXPECT_EQ(ReadLe32(ReplyOf(actions), packet::kDeviceReady), c.ready) << c.port;
    }
}

TEST(StationPacket, RunningStartAndStop) {
    StationState state;
    state.stopVisible = true;
    // The selection is filled in to show that Start does not copy it: the action expected below
    // carries 0, not 0x0F0.
    state.selectedPortMask = 0x0F0;
    auto running = HandleStationPacket(Packet(StationCommand::Running, 64), state);
    EXPECT_EQ(ReadLe32(ReplyOf(running), packet::kRunning), 1);

    auto start = HandleStationPacket(Packet(StationCommand::Start, 64), state);
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(start[0], (StationAction{Kind::StartSelected, 0}));  // the selection when Start runs
    EXPECT_EQ(start[1].kind, Kind::Reply);

    auto stop = HandleStationPacket(Packet(StationCommand::Stop, 64), state);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0].kind, Kind::Reply);  // the station hears back before the run stops
    EXPECT_EQ(stop[1], StationAction{Kind::StopRun});
}

TEST(StationPacket, ErrorCodeMessageCutTo127CharactersAndFileName) {
    StationState state;
    // The arrays are indexed from zero, so entry 11 belongs to port 12. The codes join as major *
    // 256 + sub, here 0x40 and 0x12 to 0x4012.
    state.majorCode[11] = 0x40;
    state.subCode[11] = 0x12;
    state.errorMessage[11] = std::string(300, 'E');
    auto reply = ReplyOf(HandleStationPacket(Packet(StationCommand::Error, 512, 12), state));
    ASSERT_EQ(reply.size(), 512u);
    EXPECT_EQ(ReadLe32(reply, packet::kErrorCode), 0x4012);
    EXPECT_EQ(ReadUtf16Field(reply, packet::kMessage, packet::kMessageUnits), std::string(127, 'E'));
    // 127 characters take 254 bytes, so the terminator starts at offset 254 of the field.
    EXPECT_EQ(reply[packet::kMessage + 254], 0);  // the 128th unit is the terminator
    EXPECT_EQ(ReadUtf16Field(reply, packet::kFileName, 50), "dummy.txt");

    // A port outside 1..12 fills in nothing.
    for (std::int32_t port : {13, INT32_MIN, INT32_MAX}) {
        // The state still holds port 12's error, so a reply equal to the request shows that none
        // of it reaches a port out of range.
        auto request = Packet(StationCommand::Error, 512, port);
        EXPECT_EQ(ReplyOf(HandleStationPacket(request, state)), request) << port;
    }
}

TEST(StationPacket, ShortErrorPacketGetsOnlyWhatFitsItsLength) {
    StationState state;
    state.errorMessage[0] = "Pretest Fail(40)";
    // These lengths are all shorter than the 512 bytes used above. The reply must neither grow to
    // hold the error fields nor shrink.
    for (std::size_t length : {36u, 180u, 430u}) {
        auto reply = ReplyOf(HandleStationPacket(Packet(StationCommand::Error, length, 1), state));
        EXPECT_EQ(reply.size(), length);
    }
}

TEST(StationPacket, SerialNumberForPortsOneToTwelveOnly) {
    auto withSerial = [](std::int32_t port, std::size_t length) {
        auto p = Packet(StationCommand::SerialNumber, length, port);
        std::string serial = "SN0123456789ABCDEFGH";
        // The second bound lets the helper build packets that end inside the serial field: they
        // receive as many of the 20 characters as fit.
        for (std::size_t i = 0; i < serial.size() && packet::kSerial + i < p.size(); ++i)
            p[packet::kSerial + i] = static_cast<std::uint8_t>(serial[i]);
        return p;
    };
    auto last = HandleStationPacket(withSerial(12, 64), StationState{});
    ASSERT_EQ(last.size(), 2u);
    // Port 12 is stored under the zero-based index 11, and the store comes before the reply.
    EXPECT_EQ(last[0], (StationAction{Kind::StoreSerial, 0, 11, "SN0123456789ABCDEFGH"}));

    for (std::int32_t port : {0, 13, INT32_MIN}) {
        auto actions = HandleStationPacket(withSerial(port, 64), StationState{});
        // The packet is still answered when its port is out of range; only the store is left out.
        ASSERT_EQ(actions.size(), 1u) << port;
        EXPECT_EQ(actions[0].kind, Kind::Reply);
    }
    // A packet that ends inside the serial field stores nothing (its missing bytes are not a serial).
    auto shortOne = HandleStationPacket(withSerial(3, 24), StationState{});
    ASSERT_EQ(shortOne.size(), 1u);
    EXPECT_EQ(shortOne[0].kind, Kind::Reply);
}

TEST(StationPacket, Utf16FieldNeverWritesPastThePacket) {
    // From offset 4 the vector has room for 6 bytes, three units, although the field claims 64.
    // The text is cut to "ABC" without a terminator, and the 0xEE bytes before the field stay
    // untouched.
    std::vector<std::uint8_t> small(10, 0xEE);
    WriteUtf16Field(small, 4, 64, "ABCDEFGH");
    EXPECT_EQ(small, (std::vector<std::uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 'A', 0, 'B', 0, 'C', 0}));
    // Three bytes are left here, so 'B' gets its low byte and loses its high one: the limit holds
    // for single bytes, not whole units.
    std::vector<std::uint8_t> odd(7, 0xEE);
    WriteUtf16Field(odd, 4, 64, "AB");
    EXPECT_EQ(odd, (std::vector<std::uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 'A', 0, 'B'}));
}

}  // namespace
}  // namespace fabtool::stations
