/*
 * Checks, answers and builds the station protocol's binary packets. HandleStationPacket copies a
 * valid request into a zero-filled buffer, writes the answer's fields over that copy and returns
 * it among the actions for the caller to carry out; it changes nothing but its own buffer. The
 * field helpers address bytes by offset and stay inside the span they are given, so a short packet
 * cuts a field off. MakeStationPacket builds a request with the same helpers.
 */
#include "StationPacket.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fabtool::stations {

namespace {

constexpr std::array<std::uint8_t, 4> kMagicBytes = {0x64, 0x6D, 0x63, 0x74};  // "dmct"
constexpr std::string_view kToolName = "VX4810QT_FabTool";

bool PortInRange(std::int32_t port) { return port >= 1 && port <= kStationPortCount; }

}  // namespace

// Built by shifts, so neither the host's byte order nor the alignment matters: bytes 02 01 00 00
// give 258. A field that does not fit whole reads as 0.
std::int32_t ReadLe32(std::span<const std::uint8_t> packet, std::size_t offset) {
    if (offset + 4 > packet.size()) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(packet[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// Unlike ReadLe32 this handles a field in part: at offset 6 of an 8-byte packet the two low bytes
// are written and the other two dropped.
void WriteLe32(std::span<std::uint8_t> packet, std::size_t offset, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4 && offset + i < packet.size(); ++i)
        packet[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void WriteUtf16Field(std::span<std::uint8_t> packet, std::size_t offset, std::size_t maxUnits,
                     std::string_view text) {
    if (maxUnits == 0) return;
    // One unit is kept for the closing zero: with maxUnits 4, "ABCDE" is stored as A, B, C and 0.
    // Bytes behind the zero keep what the packet held before.
    std::size_t units = std::min(text.size(), maxUnits - 1);
    auto put = [&](std::size_t unit, std::uint16_t value) {
        std::size_t at = offset + 2 * unit;
        if (at < packet.size()) packet[at] = static_cast<std::uint8_t>(value & 0xFF);
        if (at + 1 < packet.size()) packet[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    // Each byte becomes one unit, with no decoding. The cast keeps bytes from 0x80 up from turning
    // negative: 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (std::size_t i = 0; i < units; ++i) put(i, static_cast<unsigned char>(text[i]));
    put(units, 0);
}

// Ends at a zero unit, at maxUnits or at the packet's end, whichever comes first. A unit above
// 0xFF does not fit a char and becomes '?'.
std::string ReadUtf16Field(std::span<const std::uint8_t> packet, std::size_t offset, std::size_t maxUnits) {
    std::string text;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        std::size_t at = offset + 2 * i;
        if (at + 1 >= packet.size()) break;
        auto unit = static_cast<std::uint16_t>(packet[at] | (packet[at + 1] << 8));
        if (unit == 0) break;
        text += unit <= 0xFF ? static_cast<char>(unit) : '?';
    }
    return text;
}

StationActions HandleStationPacket(std::span<const std::uint8_t> received, const StationState& state) {
    // The lower bound makes sure there is a command byte, the upper one keeps the copy below
    // inside the buffer. A refused packet gives no actions, and so no answer either.
    if (received.size() < packet::kCommand + 1 || received.size() > kStationPacketSize) return {};
    if (!std::equal(kMagicBytes.begin(), kMagicBytes.end(), received.begin())) return {};
    auto command = received[packet::kCommand];
    if (command < 1 || command > 8) return {};

    // A fresh zero-filled buffer per packet: a short request reads its missing fields as 0,
    // never as the bytes of an earlier, longer one.
    std::array<std::uint8_t, kStationPacketSize> buffer{};
    std::copy(received.begin(), received.end(), buffer.begin());
    // A view of the same buffer, cut to the request's length: the answer is as long as the
    // request, and fields that are not overwritten go back as they came.
    std::span<std::uint8_t> reply(buffer.data(), received.size());
    std::int32_t port = ReadLe32(buffer, packet::kPort);
    // Only a port in range names a row; port - 1 of the lowest i32 would overflow.
    const std::size_t row = PortInRange(port) ? static_cast<std::size_t>(port - 1) : 0;

    StationActions actions;
    auto answer = [&] {
        return ReplyAction(std::string(reinterpret_cast<const char*>(reply.data()), reply.size()));
    };
    switch (static_cast<StationCommand>(command)) {
        case StationCommand::ToolName:
            WriteUtf16Field(reply, packet::kToolName, packet::kToolNameUnits, kToolName);
            return {answer()};
        case StationCommand::PortCount:
            // Written through the whole buffer, so the index is valid for a short request too; the
            // byte is sent only if the reply reaches that far.
            buffer[packet::kPortCount] = kStationPortCount;
            return {answer()};
        case StationCommand::DeviceReady: {
            bool ready = state.startEnabled && PortInRange(port) && state.deviceAttached[row];
            WriteLe32(reply, packet::kDeviceReady, ready ? 1 : 0);
            // During a run the rescan waits for the run's end (the queue holds it); the station
            // has its answer at once, device ready 0 because Start is disabled.
            if (state.runActive) return {answer(), RescanAction()};
            // The answer's value was already taken from the snapshot, so the rescan listed before
            // it does not change it.
            return {RescanAction(), answer()};
        }
        case StationCommand::Running:
            WriteLe32(reply, packet::kRunning, state.stopVisible ? 1 : 0);
            return {answer()};
        case StationCommand::Error:
            if (PortInRange(port)) {
                // Major code in the upper byte, sub code in the lower: major 0x12 and sub 0x34
                // give 0x1234. For a port out of range no field is written and the request goes
                // back unchanged.
                WriteLe32(reply, packet::kErrorCode, (state.majorCode[row] << 8) + state.subCode[row]);
                WriteUtf16Field(reply, packet::kMessage, packet::kMessageUnits, state.errorMessage[row]);
                WriteUtf16Field(reply, packet::kFileName, (kStationPacketSize - packet::kFileName) / 2,
                                "dummy.txt");
            }
            return {answer()};
        case StationCommand::SerialNumber:
            // Only a packet that holds the whole serial field hands a serial over: a shorter one
            // would store zeros into the serial-number table.
            if (PortInRange(port) && received.size() >= packet::kSerial + packet::kSerialLength) {
                // Copied by length and not as a C string, so zero bytes within the field are kept.
                std::string serial(reinterpret_cast<const char*>(&buffer[packet::kSerial]), packet::kSerialLength);
                // The packet counts ports from 1, the action from 0.
                actions.push_back({StationAction::Kind::StoreSerial, 0, port - 1, std::move(serial)});
            }
            actions.push_back(answer());
            return actions;
        case StationCommand::Start:
            return {StationAction{StationAction::Kind::StartSelected, 0}, answer()};
        case StationCommand::Stop:
            return {answer(), StationAction{StationAction::Kind::StopRun}};
    }
    return {};
}

std::string MakeStationPacket(StationCommand command, std::size_t length, std::int32_t port) {
    // A length below 8 is raised to 8, and one above the packet size is lowered to it.
    length = std::clamp<std::size_t>(length, 8, kStationPacketSize);
    std::string bytes(length, '\0');
    std::memcpy(bytes.data(), "dmct", 4);
    bytes[packet::kCommand] = static_cast<char>(command);
    // A packet too short for the whole port field goes without it; HandleStationPacket then reads
    // port 0, which is out of range.
    if (length >= packet::kPort + 4) {
        auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
        WriteLe32(std::span<std::uint8_t>(data, bytes.size()), packet::kPort, port);
    }
    return bytes;
}

}  // namespace fabtool::stations
