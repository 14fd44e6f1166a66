#pragma once
// The station server's binary packet (TCPIP_STATION_PACKET): little-endian, at most 2,048
// bytes, the same layout both ways. Every request is answered with the packet itself, at its
// received length, with the asked-for fields filled in; a packet without the magic "dmct" or
// with an unknown command gets no answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "StationSeam.h"

namespace fabtool::stations {

inline constexpr std::size_t kStationPacketSize = 2048;
inline constexpr std::uint16_t kStationServerPort = 8246;

namespace packet {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kCommand = 4;
inline constexpr std::size_t kPortCount = 6;
inline constexpr std::size_t kPort = 8;
inline constexpr std::size_t kSerial = 12;
inline constexpr std::size_t kSerialLength = 20;
inline constexpr std::size_t kErrorCode = 32;
inline constexpr std::size_t kDeviceReady = 36;
inline constexpr std::size_t kRunning = 40;
inline constexpr std::size_t kToolName = 44;
inline constexpr std::size_t kToolNameUnits = 64;   // 128 bytes
inline constexpr std::size_t kMessage = 172;
inline constexpr std::size_t kMessageUnits = 128;   // 256 bytes: 127 characters and the zero
inline constexpr std::size_t kFileName = 428;
}  // namespace packet

enum class StationCommand : std::uint8_t {
    ToolName = 1,
    PortCount = 2,
    DeviceReady = 3,
    Running = 4,
    Error = 5,
    SerialNumber = 6,
    Start = 7,
    Stop = 8,
};

// HandleStationPacket for one received packet (the caller passes at most kStationPacketSize
// bytes). Returns the actions, the reply among them; none for a packet that is not answered.
// Commands 3 and 5 name a port 1 to 12; any other port fills in nothing (device ready 0).
StationActions HandleStationPacket(std::span<const std::uint8_t> received, const StationState& state);

// Writes text as zero-terminated UTF-16LE code units at offset, at most maxUnits units
// including the zero, and never past the end of packet. Texts of this system are single-byte
// characters, one code unit each.
void WriteUtf16Field(std::span<std::uint8_t> packet, std::size_t offset, std::size_t maxUnits,
                     std::string_view text);
// Reads a zero-terminated UTF-16LE field of at most maxUnits units; units above 0xFF read as '?'.
std::string ReadUtf16Field(std::span<const std::uint8_t> packet, std::size_t offset, std::size_t maxUnits);

std::int32_t ReadLe32(std::span<const std::uint8_t> packet, std::size_t offset);
void WriteLe32(std::span<std::uint8_t> packet, std::size_t offset, std::int32_t value);

// A request of the given command, zero-filled to length bytes (at least 8), for peers and tests.
std::string MakeStationPacket(StationCommand command, std::size_t length, std::int32_t port = 0);

}  // namespace fabtool::stations
