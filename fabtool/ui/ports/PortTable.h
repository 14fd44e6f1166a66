#pragma once
// Which scanned device sits in which of the twelve ports. The placements work on a plain list
// of what the scan attached (one row per controller object), so they are tested without
// devices; the main form fills that list from the controller objects and keeps the table.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fabtool::ui {

inline constexpr int kPorts = 12;

enum PanelMode : std::uint8_t { kModeRom = 0, kModeMpisp = 1, kModeIsp = 2, kModeRdt = 4, kModeNoCard = 10 };

struct PortEntry {
    std::uint8_t fixtureSlot = 0;
    std::uint8_t fixturePosition = 0;
    std::int32_t diskNumber = 0;
    std::array<char, 20> portIdText{};
    std::uint8_t mode = 0;
    std::uint32_t locationId = 0;
    int device = -1;  // index of the port's controller object; -1: the port is empty

    bool HasDevice() const { return device >= 0; }
    std::string PortIdText() const { return std::string(portIdText.data()); }
};
using PortTable = std::array<PortEntry, kPorts>;

struct PortMasks {
    std::uint32_t selected = 0;
    std::uint32_t single = 0;
    std::uint32_t present = 0;
};

// One controller object as the scan left it.
struct ScannedDevice {
    bool attached = false;
    std::uint32_t id = 0;          // GetPortLocationId
    std::int32_t diskNumber = 0;
};
using ScannedDevices = std::array<ScannedDevice, kPorts>;

// slot -> switch-port position for a fixture of slotCount slots.
std::span<const std::uint8_t> FixturePositionTable(int slotCount);

// A bridge id coded by the tester-id tools: 0x80 TT CC SS.
inline bool IsBridgeAssignedId(std::uint32_t id) { return (id >> 30) == 2; }
inline bool IsTesterCodedId(std::uint32_t id) {
    const std::uint32_t high = id >> 16;
    return high >= 0x80A5 && high <= 0x80A7;
}
// The port the tester code, slot count and slot of an id give; none when the id is not coded
// for one of the three testers or the formula leaves the twelve ports.
std::optional<int> TesterFixedPort(std::uint32_t id);

std::string HexId8(std::uint32_t id);  // "%08X"

// Plain order: controller object i is port i.
void MapPlain(const ScannedDevices& devices, int attachedCount, PortTable& table, PortMasks& masks);
// Port-info INI: portIndexValues[p] is PORTINDEX p+1.
void MapByPortInfo(const ScannedDevices& devices, std::span<const std::string> portIndexValues,
                   PortTable& table, PortMasks& masks);
// Fixture: locationAt(bridge, position) is the location id the fixture driver recorded.
void MapByFixture(const ScannedDevices& devices, int slotCount,
                  const std::function<std::uint32_t(int bridge, int position)>& locationAt, PortTable& table,
                  PortMasks& masks);
// The location id of a switch position in the fixture driver's bridge table (0 outside it).
std::uint32_t BridgeTableLocation(std::span<const std::uint8_t> bridgeTable, int bridge, int position);

// USB bridges. Each returns whether a bridge-assigned id was seen.
bool AssignTesterFixed(const ScannedDevices& devices, PortTable& table, PortMasks& masks);
bool AssignSorted(const ScannedDevices& devices, PortTable& table, PortMasks& masks);
// fixedPortKeys[j] is PORTINDEX j of the fixed USB port file ("" = a free port).
void AssignByFixedPorts(const ScannedDevices& devices, std::span<const std::string> fixedPortKeys,
                        PortTable& table, PortMasks& masks);

// Fix USB Port: the keys after recording the ids of the first `count` objects.
void RecordFixedPorts(const ScannedDevices& devices, int count, std::array<std::string, kPorts>& keys);

// Hex digits of text up to the first other character, at most maxDigits of them.
std::uint32_t ParseHexText(std::string_view text, std::size_t maxDigits = 8);

int CountBits32(std::uint32_t value, bool countOnes);
int CountBits8(std::uint8_t value, bool countOnes);

}  // namespace fabtool::ui
