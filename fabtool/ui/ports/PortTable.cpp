/*
 * Places up to twelve scanned devices into the twelve ports, each placement by its own rule: list
 * order, INI keys, fixture positions, or the tester and slot coded in a bridge id. Every placement
 * stores the object index and disk number through Place and then sets the masks, where bit p
 * stands for port p. Only AssignTesterFixed clears the table itself; the others leave a port they
 * do not fill as it was, so the caller passes a cleared table. The Map functions start
 * masks.single again, while the Assign functions keep a value that is already set.
 */
#include "PortTable.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fabtool::ui {
namespace {

constexpr std::array<std::uint8_t, 4> kUpToFour{2, 3, 7, 6};
constexpr std::array<std::uint8_t, 8> kUpToEight{0, 1, 2, 3, 7, 6, 5, 4};
constexpr std::array<std::uint8_t, 12> kTwelve{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

std::uint32_t Bit(int port) { return 1u << port; }
// Adding 1 to the inverted mask gives its two's complement, which shares only the lowest set bit
// with the mask: 0b101000 gives 0b001000, and 0 stays 0.
std::uint32_t LowestBit(std::uint32_t mask) { return mask & (~mask + 1); }

void SetPortIdText(PortEntry& entry, std::uint32_t id) {
    std::snprintf(entry.portIdText.data(), entry.portIdText.size(), "%08X", id);
}

// The location id is not set here; the Map functions store it themselves, and the Assign functions
// do not set one.
void Place(PortEntry& entry, int object, const ScannedDevice& device) {
    entry.device = object;
    entry.diskNumber = device.diskNumber;
}

std::uint8_t ByteOf(std::uint32_t id, int shift) { return static_cast<std::uint8_t>((id >> shift) & 0xFF); }

}  // namespace

// A count between two sizes uses the larger table, so a six-slot fixture reads the first six
// entries of the eight-slot one.
std::span<const std::uint8_t> FixturePositionTable(int slotCount) {
    if (slotCount <= 4) return kUpToFour;
    if (slotCount <= 8) return kUpToEight;
    return kTwelve;
}

std::optional<int> TesterFixedPort(std::uint32_t id) {
    if (!IsBridgeAssignedId(id) || !IsTesterCodedId(id)) return std::nullopt;
    const int tester = ByteOf(id, 16) - 0xA5;
    const int slots = ByteOf(id, 8);
    const int slot = ByteOf(id, 0);
    // Slots count from 1 and ports from 0. For 0x80A60403 the tester is 1, with 4 slots and slot
    // 3, so the port is 1 * 4 + 3 - 1 = 6.
    const int port = tester * slots + slot - 1;
    // Slot 0 needs its own test: on tester 1 with 4 slots it would give port 3, which is inside
    // the table but belongs to tester 0.
    if (slot < 1 || port < 0 || port >= kPorts) return std::nullopt;
    return port;
}

std::string HexId8(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", id);
    return text;
}

// Text without a leading hex digit gives 0, the same as a written zero, so callers test for an
// empty key first where that matters. With more than eight digits allowed, the upper ones are
// shifted out and the last eight remain.
std::uint32_t ParseHexText(std::string_view text, std::size_t maxDigits) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < maxDigits; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void MapPlain(const ScannedDevices& devices, int attachedCount, PortTable& table, PortMasks& masks) {
    masks.single = 0;
    std::uint32_t mask = 0;
    for (int i = 0; i < std::min(attachedCount, kPorts); ++i) {
        PortEntry& entry = table[static_cast<std::size_t>(i)];
        // 255 stands for no fixture position. It is set on each port within the count, even where
        // no device is attached.
        entry.fixtureSlot = entry.fixturePosition = 255;
        const ScannedDevice& device = devices[static_cast<std::size_t>(i)];
        if (!device.attached) continue;
        entry.locationId = device.id;
        Place(entry, i, device);
        mask |= Bit(i);
    }
    masks.selected = masks.present = mask;
    masks.single = LowestBit(mask);
}

void MapByPortInfo(const ScannedDevices& devices, std::span<const std::string> portIndexValues, PortTable& table,
                   PortMasks& masks) {
    masks.selected = masks.single = 0;
    std::uint32_t mask = 0;
    for (int object = 0; object < kPorts; ++object) {
        const ScannedDevice& device = devices[static_cast<std::size_t>(object)];
        if (!device.attached) continue;
        for (int p = 0; p < kPorts && p < static_cast<int>(portIndexValues.size()); ++p) {
            const std::string& value = portIndexValues[static_cast<std::size_t>(p)];
            // An empty key would parse as 0 and match a device whose id is 0. Keys are compared by
            // value, so letter case and leading zeros make no difference.
            if (value.empty() || ParseHexText(value, value.size()) != device.id) continue;
            PortEntry& entry = table[static_cast<std::size_t>(p)];
            entry.fixtureSlot = entry.fixturePosition = static_cast<std::uint8_t>(p);
            entry.locationId = device.id;
            Place(entry, object, device);
            // This is the first port filled in object order, not the lowest one. If object 0 lands
            // on port 5 and object 1 on port 0, single is bit 5.
            if (masks.single == 0) masks.single = Bit(p);
            mask |= Bit(p);
            break;
        }
    }
    masks.selected = masks.present = mask;
}

// Each bridge has a 600-byte entry with 24-byte records from byte 28 on. Bridge 1, position 3 is
// read at 600 + 28 + 72 = 700. Negative arguments are refused before the casts, which would turn
// them into huge offsets.
std::uint32_t BridgeTableLocation(std::span<const std::uint8_t> bridgeTable, int bridge, int position) {
    constexpr std::size_t kEntryBytes = 600, kRecordsAt = 28, kRecordBytes = 24;
    if (bridge < 0 || bridge > 2 || position < 0) return 0;
    const std::size_t at = static_cast<std::size_t>(bridge) * kEntryBytes + kRecordsAt +
                           static_cast<std::size_t>(position) * kRecordBytes;
    // The record must end within its own bridge's entry, or the read would return bytes of the
    // next bridge. Position 22 is the last that fits, since 23 would end at byte 604. Only four
    // bytes are read, so the check against the table's size asks for no more.
    if (at + kRecordBytes > (static_cast<std::size_t>(bridge) + 1) * kEntryBytes || at + 4 > bridgeTable.size()) return 0;
    std::uint32_t value;
    std::memcpy(&value, bridgeTable.data() + at, 4);
    return value;
}

void MapByFixture(const ScannedDevices& devices, int slotCount,
                  const std::function<std::uint32_t(int bridge, int position)>& locationAt, PortTable& table,
                  PortMasks& masks) {
    masks.selected = masks.single = masks.present = 0;
    // A fixture that reports no slots has no positions: every port stays empty rather than
    // dividing by a slot count of zero.
    if (slotCount <= 0) return;
    const auto positions = FixturePositionTable(slotCount);
    std::uint32_t mask = 0;
    for (int p = 0; p < kPorts; ++p) {
        PortEntry& entry = table[static_cast<std::size_t>(p)];
        // Ports are dealt out bridge by bridge. With four slots, port 5 is bridge 5 / 4 = 1 and
        // slot 5 % 4 = 1, which the table turns into position 3.
        const int slot = p % slotCount;
        const int position = static_cast<std::size_t>(slot) < positions.size() ? positions[static_cast<std::size_t>(slot)] : slot;
        entry.fixtureSlot = static_cast<std::uint8_t>(slot);
        entry.fixturePosition = static_cast<std::uint8_t>(position);
        entry.locationId = locationAt(p / slotCount, position);
        // A location of 0 means that nothing is known for this position; without the skip it would
        // match an attached device whose id is 0. The slot and position stay recorded for the
        // empty port.
        if (entry.locationId == 0) continue;
        for (int object = 0; object < kPorts; ++object) {
            const ScannedDevice& device = devices[static_cast<std::size_t>(object)];
            if (!device.attached || device.id != entry.locationId) continue;
            Place(entry, object, device);
            mask |= Bit(p);
            break;
        }
    }
    masks.selected = masks.present = mask;
    masks.single = LowestBit(mask);
}

bool AssignTesterFixed(const ScannedDevices& devices, PortTable& table, PortMasks& masks) {
    table = PortTable{};
    bool seen = false;
    std::uint32_t mask = 0;
    std::uint32_t first = 0;
    for (int object = 0; object < kPorts; ++object) {
        const ScannedDevice& device = devices[static_cast<std::size_t>(object)];
        if (!device.attached) continue;
        // Set before the placement is tried, so the result is true even if no bridge id could be
        // placed.
        if (IsBridgeAssignedId(device.id)) seen = true;
        // An id not coded for a tester, or one whose formula leaves the table, is not placed;
        // nor is a second device that claims a port already taken.
        const auto port = TesterFixedPort(device.id);
        if (!port || (mask & Bit(*port))) continue;
        Place(table[static_cast<std::size_t>(*port)], object, device);
        mask |= Bit(*port);
        if (first == 0) first = Bit(*port);
    }
    masks.selected = masks.present = mask;
    if (masks.single == 0) masks.single = first;
    return seen;
}

bool AssignSorted(const ScannedDevices& devices, PortTable& table, PortMasks& masks) {
    struct Item {
        std::uint32_t id;
        int object;
    };
    std::array<Item, kPorts> items{};
    for (int i = 0; i < kPorts; ++i) {
        const ScannedDevice& device = devices[static_cast<std::size_t>(i)];
        items[static_cast<std::size_t>(i)] = device.attached ? Item{device.id, i} : Item{0, -1};
    }
    bool seen = false;
    std::uint32_t mask = 0;
    // Object 0 must hold a device with a non-zero id. Otherwise nothing is placed, and the table
    // and masks.single stay as they were.
    if (items[0].id == 0) {
        masks.selected = masks.present = 0;
        return false;
    }
    // Ascending ids bring the testers into order, and the slots within each tester that reports
    // one slot count. Entries with id 0 keep their index and do not take part in the exchange.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[i].id != 0 && items[j].id != 0 && items[i].id > items[j].id) std::swap(items[i], items[j]);

    std::array<Item, kPorts> byPosition{};
    // A value-initialised Item would have object 0 and make each empty position look like the
    // first device.
    for (auto& item : byPosition) item = Item{0, -1};
    int base = 0;
    std::uint8_t tester = ByteOf(items[0].id, 16);
    bool inside = false;
    // base is the first port of the current tester or the next free port. With two testers of four
    // slots, slots 1 to 4 of the first go to ports 0 to 3. The change of tester then adds 4 to
    // base, so the second starts at port 4.
    for (std::size_t k = 0; k < items.size() && base < kPorts; ++k) {
        const Item& item = items[k];
        const int previousCount = k > 0 ? ByteOf(items[k - 1].id, 8) : 0;
        int position;
        if (IsBridgeAssignedId(item.id)) {
            if (ByteOf(item.id, 16) != tester) {
                base += previousCount;
                tester = ByteOf(item.id, 16);
            }
            position = base + ByteOf(item.id, 0) - 1;
            inside = true;
            seen = true;
        } else {
            // Leaving a tester reserves all its slots, including those without a device, by adding
            // the slot count of the item before. A device without a bridge id then takes one port.
            if (inside) {
                base += previousCount;
                inside = false;
            }
            position = base;
            base += 1;
        }
        // Slot 0 or a slot count past the table would give a position outside the ports.
        if (position >= 0 && position < kPorts) byPosition[static_cast<std::size_t>(position)] = item;
    }
    std::uint32_t first = 0;
    for (int p = 0; p < kPorts; ++p) {
        const Item& item = byPosition[static_cast<std::size_t>(p)];
        PortEntry& entry = table[static_cast<std::size_t>(p)];
        // Written for empty ports too, which then read 00000000 instead of keeping an earlier
        // text.
        SetPortIdText(entry, item.id);
        if (item.object < 0) continue;
        Place(entry, item.object, devices[static_cast<std::size_t>(item.object)]);
        mask |= Bit(p);
        if (first == 0) first = Bit(p);
    }
    masks.selected = masks.present = mask;
    if (masks.single == 0) masks.single = first;
    return seen;
}

void AssignByFixedPorts(const ScannedDevices& devices, std::span<const std::string> fixedPortKeys, PortTable& table,
                        PortMasks& masks) {
    std::uint32_t mask = 0;
    for (int object = 0; object < kPorts; ++object) {
        const ScannedDevice& device = devices[static_cast<std::size_t>(object)];
        if (!device.attached) continue;
        std::uint32_t id = device.id;
        for (int j = 0; j < kPorts && j < static_cast<int>(fixedPortKeys.size()); ++j) {
            const std::string& value = fixedPortKeys[static_cast<std::size_t>(j)];
            if (value.empty()) continue;
            char text[16];
            // A key with a non-zero top byte is compared with all eight digits of the id, any
            // other key with the low six. The comparison is on text, so a key must be in upper
            // case and have exactly that many digits.
            if (ParseHexText(value) >> 24) {
                std::snprintf(text, sizeof text, "%08X", id);
            } else {
                // The shortened id is also what the port's id text is made from, padded to eight
                // digits again.
                id &= 0xFFFFFF;
                std::snprintf(text, sizeof text, "%06X", id);
            }
            if (value != text) continue;
            PortEntry& entry = table[static_cast<std::size_t>(j)];
            // A port already taken ends the search for this device, which stays unplaced even if a
            // later key would match it.
            if (entry.HasDevice()) break;
            SetPortIdText(entry, id);
            Place(entry, object, device);
            mask |= Bit(j);
            // At the first placement of a call that began with single at 0, mask holds just the
            // new port's bit.
            if (masks.single == 0) masks.single = mask;
            break;
        }
    }
    masks.selected = masks.present = mask;
}

// The keys are walked from the front and the first empty one takes the id, so they must be filled
// without gaps for a known id to be found. If all twelve hold other ids, the device is not
// recorded.
void RecordFixedPorts(const ScannedDevices& devices, int count, std::array<std::string, kPorts>& keys) {
    for (int object = 0; object < std::min(count, kPorts); ++object) {
        const ScannedDevice& device = devices[static_cast<std::size_t>(object)];
        if (!device.attached) continue;
        for (auto& key : keys) {
            if (key.empty()) {
                key = HexId8(device.id);
                break;
            }
            if (ParseHexText(key, 8) == device.id) break;
        }
    }
}

// Zeros are counted only below the highest set bit, because the loop ends once the value is
// shifted to 0: 0b10100 has three and 0 has none. CountBits8 counts zeros over the full eight
// bits.
int CountBits32(std::uint32_t value, bool countOnes) {
    if (countOnes) return std::popcount(value);
    int zeros = 0;
    for (int bit = 0; bit < 32 && value != 0; ++bit, value >>= 1)
        if ((value & 1) == 0) ++zeros;
    return zeros;
}

int CountBits8(std::uint8_t value, bool countOnes) {
    const int ones = std::popcount(value);
    return countOnes ? ones : 8 - ones;
}

}  // namespace fabtool::ui
