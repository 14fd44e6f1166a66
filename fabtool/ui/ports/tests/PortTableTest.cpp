/*
 * Runs each placement rule on small hand-made device lists and compares the ports, the masks or
 * both. Devices builds the scan result, TesterId builds coded bridge ids, and Objects reduces a
 * table to the object index at each port, with -1 for an empty one. Position in the list is the
 * object number, so a shuffled list tests that ports follow from ids. Several tests start with
 * masks already set, to tell the rules that keep an earlier single port from those that start
 * again.
 */
#include "PortTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace fabtool::ui {
namespace {

// Takes at most twelve ids, the size of the array. Objects after the last id stay unattached.
ScannedDevices Devices(std::initializer_list<std::uint32_t> ids) {
    ScannedDevices devices{};
    int i = 0;
    for (std::uint32_t id : ids) devices[static_cast<std::size_t>(i++)] = ScannedDevice{true, id, 100 + i};
    return devices;
}

std::vector<int> Objects(const PortTable& table) {
    std::vector<int> objects;
    for (const auto& entry : table) objects.push_back(entry.device);
    return objects;
}

// Tester counts from 0 and slot from 1, so TesterId(1, 4, 2) is 0x80A60402.
std::uint32_t TesterId(int tester, int slots, int slot) {
    return 0x80000000u | static_cast<std::uint32_t>(0xA5 + tester) << 16 | static_cast<std::uint32_t>(slots) << 8 |
           static_cast<std::uint32_t>(slot);
}

TEST(PortPlacement, TwoTestersSortedAndFixedGiveTheSamePorts) {
    // Scanned in a shuffled order: Tester2's bridges first.
    const auto devices = Devices({TesterId(1, 4, 2), TesterId(1, 4, 1), TesterId(0, 4, 4), TesterId(0, 4, 3),
                                  TesterId(1, 4, 4), TesterId(1, 4, 3), TesterId(0, 4, 2), TesterId(0, 4, 1)});
    // Port 0 is slot 1 of the first tester, which was scanned last and is therefore object 7. Port
    // 4 is slot 1 of the second tester, object 1.
    const std::vector<int> expected{7, 6, 3, 2, 1, 0, 5, 4, -1, -1, -1, -1};

    PortTable sorted{};
    PortMasks sortedMasks{};
    EXPECT_TRUE(AssignSorted(devices, sorted, sortedMasks));
    EXPECT_EQ(Objects(sorted), expected);
    EXPECT_EQ(sortedMasks.present, 0xFFu);
    EXPECT_EQ(sortedMasks.single, 0x1u) << "sorted placement: the lowest port";
    EXPECT_EQ(sorted[4].PortIdText(), "80A60401");

    PortTable fixed{};
    PortMasks fixedMasks{};
    EXPECT_TRUE(AssignTesterFixed(devices, fixed, fixedMasks));
    EXPECT_EQ(Objects(fixed), expected);
    // Object 0 is slot 2 of the second tester, so it lands on port 1 * 4 + 2 - 1 = 5.
    EXPECT_EQ(fixedMasks.single, 1u << 5) << "TesterFixed: the first port in controller-object order";
}

TEST(PortPlacement, BridgeRescanKeepsAnEarlierSinglePort) {
    const auto devices = Devices({TesterId(0, 4, 1), TesterId(0, 4, 2)});
    PortTable table{};
    // Bit 5 names a port that neither device takes, so finding it afterwards shows that it was
    // kept and not worked out again.
    PortMasks masks{0, 1u << 5, 0};
    AssignSorted(devices, table, masks);
    EXPECT_EQ(masks.single, 1u << 5);
    MapPlain(devices, 2, table, masks);
    EXPECT_EQ(masks.single, 1u) << "plain mapping starts the single selection again";
}

TEST(PortPlacement, TesterFixedNeverLeavesTheTable) {
    struct Case {
        std::uint32_t id;
        std::optional<int> port;
    };
    // The first two cases are the lowest and highest ports. The next two work out to 16 and 12,
    // and slot 13 with a slot count of 0 also gives 12, one past the last port.
    const Case cases[] = {
        {TesterId(0, 4, 1), 0},  {TesterId(2, 4, 4), 11}, {TesterId(2, 8, 1), std::nullopt},
        {TesterId(1, 12, 1), std::nullopt}, {TesterId(0, 4, 0), std::nullopt}, {TesterId(0, 0, 13), std::nullopt},
        {0x80A00401, std::nullopt},  // not a tester code
        {0x00A50401, std::nullopt},  // not bridge-assigned
    };
    for (const auto& c : cases) EXPECT_EQ(TesterFixedPort(c.id), c.port) << std::hex << c.id;

    // The id that would land on port 16 and a second claim of port 0 are both left out.
    const auto devices = Devices({TesterId(2, 8, 1), TesterId(0, 4, 1), TesterId(0, 4, 1)});
    PortTable table{};
    PortMasks masks{};
    AssignTesterFixed(devices, table, masks);
    EXPECT_EQ(masks.present, 1u);
    // Object 1 holds port 0 because it comes first in the scan; object 2 has the same id and finds
    // the port taken.
    EXPECT_EQ(table[0].device, 1);
}

TEST(PortPlacement, SortedPlacementSkipsPositionsOutsideThePorts) {
    // A slot of 0 would give position -1; a large slot count pushes the next tester past 11.
    const auto devices = Devices({TesterId(0, 40, 0), TesterId(0, 40, 2), TesterId(1, 4, 1)});
    PortTable table{};
    PortMasks masks{};
    AssignSorted(devices, table, masks);
    EXPECT_EQ(masks.present, 1u << 1);
}

TEST(PortPlacement, PlainMappingAndNoDevices) {
    auto devices = Devices({0x100, 0x200, 0x300});
    PortTable table{};
    PortMasks masks{};
    MapPlain(devices, 3, table, masks);
    EXPECT_EQ(masks.selected, 0x7u);
    EXPECT_EQ(masks.single, 0x1u);
    EXPECT_EQ(table[0].fixtureSlot, 255);
    EXPECT_EQ(table[2].locationId, 0x300u);

    PortTable empty{};
    PortMasks emptyMasks{};
    // With no device at object 0 the sorted placement returns at once.
    EXPECT_FALSE(AssignSorted(ScannedDevices{}, empty, emptyMasks));
    EXPECT_EQ(emptyMasks.present, 0u);
}

TEST(PortPlacement, FixedPortFilePlacesOnlyListedDevices) {
    const auto devices = Devices({0x80A50401, 0x00123456, 0x0A000001});
    std::array<std::string, kPorts> keys{};
    keys[1] = "80A50401";
    keys[3] = "123456";  // six digits: from here on the id's low 24 bits are compared
    PortTable table{};
    PortMasks masks{};
    // The first device matches key 1 in full. The second fails there as 00123456 and matches key 3
    // as 123456. The third has no key and stays out.
    AssignByFixedPorts(devices, keys, table, masks);
    EXPECT_EQ(Objects(table), (std::vector<int>{-1, 0, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(table[1].PortIdText(), "80A50401");
    EXPECT_EQ(table[3].PortIdText(), "00123456");
    EXPECT_EQ(masks.present, (1u << 1) | (1u << 3));
    EXPECT_EQ(masks.single, 1u << 1) << "the first device placed";

    // A lone key at index 3 still means port 3: the index of the key decides the port, not the
    // number of keys before it.
    std::array<std::string, kPorts> onlyThree{};
    onlyThree[3] = "80A50401";
    PortTable one{};
    PortMasks oneMasks{};
    AssignByFixedPorts(devices, onlyThree, one, oneMasks);
    EXPECT_EQ(oneMasks.present, 1u << 3);
}

TEST(PortPlacement, FixUsbPortRecordsNewIdsOnce) {
    const auto devices = Devices({0x80A50401, 0x80A50402});
    std::array<std::string, kPorts> keys{};
    keys[0] = "80A50402";
    // The first device differs from key 0 and takes the empty key 1. The second finds itself at
    // key 0 and is not stored again.
    RecordFixedPorts(devices, 2, keys);
    EXPECT_EQ(keys[0], "80A50402");
    EXPECT_EQ(keys[1], "80A50401");
    EXPECT_EQ(keys[2], "");
}

TEST(PortPlacement, PortInfoIniMapsByHexKeys) {
    const auto devices = Devices({0x00000700, 0x00000300, 0x0000FF00});
    std::vector<std::string> values(kPorts);
    values[0] = "00000300";
    values[5] = "00000700";
    PortTable table{};
    // Bit 9 must be gone afterwards, because this mapping starts the single selection again. The
    // third device has no key and gets no port.
    PortMasks masks{0, 1u << 9, 0};
    MapByPortInfo(devices, values, table, masks);
    EXPECT_EQ(table[0].device, 1);
    EXPECT_EQ(table[5].device, 0);
    EXPECT_EQ(table[5].fixtureSlot, 5);
    EXPECT_EQ(masks.present, 0x21u);
    EXPECT_EQ(masks.single, 1u << 5) << "in controller-object order";
}

TEST(PortPlacement, FixtureTablesAndSlotCounts) {
    EXPECT_EQ(std::vector<std::uint8_t>(FixturePositionTable(4).begin(), FixturePositionTable(4).end()),
              (std::vector<std::uint8_t>{2, 3, 7, 6}));
    EXPECT_EQ(FixturePositionTable(8)[4], 7);
    EXPECT_EQ(FixturePositionTable(12).size(), 12u);

    // Two eight-slot bridges would be 16 slots; four-slot fixtures: bridge p / 4.
    const auto devices = Devices({0x0203, 0x0102, 0x0106});
    auto locationAt = [](int bridge, int position) -> std::uint32_t {
        return static_cast<std::uint32_t>((bridge + 1) << 8 | position);
    };
    PortTable table{};
    PortMasks masks{};
    MapByFixture(devices, 4, locationAt, table, masks);
    EXPECT_EQ(table[0].device, 1);  // bridge 0, position 2
    EXPECT_EQ(table[3].device, 2);  // bridge 0, position 6
    EXPECT_EQ(table[5].device, 0);  // bridge 1, position 3
    EXPECT_EQ(table[5].fixtureSlot, 1);
    EXPECT_EQ(table[5].fixturePosition, 3);
    EXPECT_EQ(masks.present, 0x29u);
    // The lowest port wins here although object 0 sits on port 5.
    EXPECT_EQ(masks.single, 1u);

    PortTable none{};
    // The masks start non-zero so that the check shows they are cleared before the early return.
    PortMasks noneMasks{7, 7, 7};
    MapByFixture(devices, 0, locationAt, none, noneMasks);
    EXPECT_EQ(noneMasks.present, 0u) << "a fixture without slots places nothing";
    EXPECT_EQ(Objects(none), std::vector<int>(kPorts, -1));
}

TEST(PortPlacement, BridgeTableLocationStaysInsideItsEntry) {
    std::vector<std::uint8_t> table(1800, 0);
    // This is byte 700, the start of bridge 1's record 3. The table has exactly three entries of
    // 600 bytes, so bridge 3 lies outside it.
    table[600 + 28 + 24 * 3] = 0x42;
    EXPECT_EQ(BridgeTableLocation(table, 1, 3), 0x42u);
    EXPECT_EQ(BridgeTableLocation(table, 3, 0), 0u);
    // The offset 28 + 30 * 24 = 748 is inside the table but past bridge 0's entry, so the result
    // is 0 and not data of bridge 1.
    EXPECT_EQ(BridgeTableLocation(table, 0, 30), 0u);
}

TEST(BitCounts, OnesAndZerosBelowTheTopBit) {
    EXPECT_EQ(CountBits32(0xFFF, true), 12);
    // The two zeros on the right and the one between the ones count; the 27 above the top bit do
    // not.
    EXPECT_EQ(CountBits32(0b10100, false), 3);
    EXPECT_EQ(CountBits32(0, false), 0);
    EXPECT_EQ(CountBits8(0x0F, false), 4);
}

}  // namespace
}  // namespace fabtool::ui
