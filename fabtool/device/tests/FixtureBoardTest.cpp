// The USB tester boards and the one-slot power boards against the simulated fixture: the CDBs
// that arrive at the boards, presence as the boards report it, which boards the program takes,
// which light a port reaches, and slot power taking drives out of and back into the device scan.
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceList.h"
#include "SlotPowerBoard.h"
#include "TempDir.h"
#include "TesterBoards.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "simdrive/TesterBoard.h"

namespace fabtool {
namespace {

using Cdb16 = std::array<std::uint8_t, 16>;

// A very small flash part: 2 channels * 16 blocks * 8 pages * 4096 bytes make 1 MiB of page data.
// The text ends with a line break so that further sections can be appended directly.
constexpr const char* kSmallPart =
    "[Simulation]\nStateFolder=State\n"
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";

// Drives in the given ports of a switch fixture (slot = port) and the given tester boards.
std::string Fixture(std::initializer_list<int> ports, std::initializer_list<const char*> testers,
                    const std::string& extra = {}) {
    // Sections are numbered in list order, not by port: ports {1, 5, 8} become Drive1, Drive2 and
    // Drive3. The extra text comes last and may bring sections of its own, such as a tester board
    // with a fault.
    std::string text = kSmallPart;
    int n = 1;
    for (int port : ports)
        text += "[Drive" + std::to_string(n++) + "]\nPort=" + std::to_string(port) + "\nTransport=Switch\n";
    n = 1;
    for (const char* model : testers) text += "[Tester" + std::to_string(n++) + "]\nModel=" + model + "\n";
    return text + extra;
}

// Puts a simulation behind the device layer for the length of a test. The order of the members
// matters: they are destroyed from the last to the first, so the enumerator and backend scopes end
// before the simulation they were built on, and the temporary folder goes last.
class SimulatedFixture {
public:
    explicit SimulatedFixture(const std::string& text) {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the simulation opens it.
        std::ofstream(dir.path() / "Simulation.ini") << text;
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "State");
        // A constructor cannot use the ASSERT macros, so a bad configuration is thrown and makes
        // the test fail.
        if (!opened.ok()) throw std::runtime_error(opened.error());
        simulation = std::move(opened.value());
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope_ = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    }

    // Counts from 0 in the order of the Tester sections, which can differ from the order in
    // testers.attached. The index must name an existing board, as the pointer is not checked.
    simdrive::TesterBoard& Board(std::size_t i) { return *simulation->TesterBoardAt(i); }
    int Scan() { return EnumerateDevices(enumerator, objects, false); }
    // Compares only the beginning of the serial, so characters after it, such as padding, do not
    // matter. Objects that are not attached are skipped.
    bool Listed(const std::string& serial) {
        for (auto& object : objects)
            if (object.IsAttached() && object.IdentitySerial().substr(0, serial.size()) == serial) return true;
        return false;
    }

    TempDir dir;
    std::unique_ptr<simdrive::Simulation> simulation;
    TesterBoardSet testers;
    AspiLib enumerator;
    std::array<VX4810QT, kPortCount> objects;
    platform::FakeClock clock;

private:
    // Declared after clock, so the clock exists before it is installed and is still there when the
    // scope ends.
    platform::ScopedClock clockScope_{clock};
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope_;
};

Cdb16 TesterCdb(std::uint8_t operation, std::uint8_t code, std::uint8_t flag, std::uint8_t size = 0) {
    return {0xF0, operation, code, flag, 0, 0, 0, 0, 0, 0, 0, size, 0, 0, 0, 0};
}

// ---- commands ------------------------------------------------------------------------------

TEST(TesterBoard, EveryCommandArrivesAsItsCdb) {
    SimulatedFixture fixture(Fixture({1, 2, 3, 4, 5, 6, 7, 8}, {"VX581"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    Tester582A& board = *fixture.testers.attached[0];
    std::array<std::uint8_t, 3> status{};
    std::array<char, 6> model{};
    struct Case {
        const char* name;
        std::function<bool()> send;
        Cdb16 cdb;
    };
    // Slots 1..4 use the codes 0x01..0x04 and slots 5..8 the codes 0x11..0x14, so slot 6 is 0x12.
    // For power, code 0x05 means all slots both on and off. For lights, 0x06 is all pass and 0x05
    // all fail. When all slots are meant, the slot number does not show in the CDB.
    const Case cases[] = {
        {"power slot 1 on", [&] { return board.SetSlotPower(1, true, false); }, TesterCdb(0x40, 0x01, 1)},
        {"power slot 4 off", [&] { return board.SetSlotPower(4, false, false); }, TesterCdb(0x40, 0x04, 0)},
        {"power slot 6 off", [&] { return board.SetSlotPower(6, false, false); }, TesterCdb(0x40, 0x12, 0)},
        {"power slot 8 on", [&] { return board.SetSlotPower(8, true, false); }, TesterCdb(0x40, 0x14, 1)},
        {"power all, any slot", [&] { return board.SetSlotPower(3, true, true); }, TesterCdb(0x40, 0x05, 1)},
        {"power on all", [&] { return board.PowerOnAll(); }, TesterCdb(0x40, 0x05, 1)},
        {"power off all", [&] { return board.PowerOffAll(); }, TesterCdb(0x40, 0x05, 0)},
        {"light slot 5 pass", [&] { return board.SetSlotPass(5); }, TesterCdb(0x43, 0x11, 1)},
        {"light slot 2 fail", [&] { return board.SetSlotFail(2); }, TesterCdb(0x43, 0x02, 0)},
        {"light all of slot 0", [&] { return board.SetSlotLed(0, true, true); }, TesterCdb(0x43, 0x06, 1)},
        {"light all of slot 7", [&] { return board.SetSlotLed(7, false, true); }, TesterCdb(0x43, 0x05, 0)},
        {"all lights", [&] { return board.SetAllSlotLeds(); }, TesterCdb(0x43, 0x06, 1)},
        {"status", [&] { return board.GetSlotStatus(status); }, TesterCdb(0x42, 0, 0, 0x10)},
        {"model", [&] { return board.GetBoardModel(model); }, TesterCdb(0x04, 0, 0, 0x01)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log so that the size check counts this case alone; a command sent twice
        // would fail.
        fixture.Board(0).ClearCommands();
        EXPECT_TRUE(c.send());
        ASSERT_EQ(fixture.Board(0).Commands().size(), 1u);
        EXPECT_EQ(fixture.Board(0).Commands()[0], c.cdb);
    }
    // The last case filled the array: five letters and the terminator that this conversion relies
    // on.
    EXPECT_EQ(std::string(model.data()), "VX581");
}

TEST(TesterBoard, RefusedSlotsAndUnattachedBoardsSendNothing) {
    SimulatedFixture fixture(Fixture({1}, {"VX582"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    Tester582A& board = *fixture.testers.attached[0];
    fixture.Board(0).ClearCommands();
    EXPECT_FALSE(board.SetSlotPower(9, true, false));
    // A negative slot is refused even though all slots are asked for.
    EXPECT_FALSE(board.SetSlotPower(-1, true, true));
    EXPECT_FALSE(board.SetSlotLed(9, true, false));
    // Must stay ahead of the SetSlotPass call below, because that one does reach the board.
    EXPECT_TRUE(fixture.Board(0).Commands().empty());
    // A four-slot board refuses the codes of slots 5..8: the command is sent and fails.
    EXPECT_FALSE(board.SetSlotPass(5));

    // Never attached to a device, so each call has to fail by itself. The preset 7s and the x
    // reveal a write to the outputs.
    Tester582A idle;
    std::array<std::uint8_t, 3> status{7, 7, 7};
    std::array<char, 6> model{'x'};
    EXPECT_FALSE(idle.SetSlotPower(1, true, false));
    EXPECT_FALSE(idle.GetSlotStatus(status));
    EXPECT_EQ(status, (std::array<std::uint8_t, 3>{7, 7, 7})) << "no device: the output is untouched";
    EXPECT_FALSE(idle.GetBoardModel(model));
    EXPECT_EQ(model[0], 'x');
    EXPECT_FALSE(idle.SetAllSlotLeds());
}

// ---- presence ------------------------------------------------------------------------------

TEST(TesterBoard, PresenceDecodingTakesSlotFourFromBitFour) {
    struct Case {
        std::uint8_t a, b;
        TesterModelKind kind;
        int bits;
    };
    // A cleared bit means a drive is present, and slot n is reported as bit n - 1. 0xE8 has bits
    // 0, 1, 2 and 4 clear, which are slots 1..4 and give 0x0F. 0xFA in byte B has bits 0 and 2
    // clear, which are slots 5 and 7 and give 0x10 | 0x40 = 0x50.
    const Case cases[] = {
        {0xFF, 0xFF, TesterModelKind::FourSlot, 0x00},
        {0xFE, 0xFF, TesterModelKind::FourSlot, 0x01},
        {0xEF, 0xFF, TesterModelKind::FourSlot, 0x08},   // slot 4 on bit 4
        {0xF7, 0xFF, TesterModelKind::FourSlot, 0x00},   // bit 3 carries nothing
        {0xE8, 0x00, TesterModelKind::FourSlot, 0x0F},   // byte B ignored on four slots
        {0xFF, 0xFA, TesterModelKind::EightSlot, 0x50},  // slots 5 and 7
        {0x00, 0x00, TesterModelKind::EightSlot, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTesterPresence(c.a, c.b, c.kind), c.bits) << std::hex << int(c.a) << " " << int(c.b);
}

TEST(TesterBoard, PresenceFollowsTheSeatedDrivesNotTheirPower) {
    struct Case {
        const char* model;
        std::initializer_list<int> ports;
        int bits;
    };
    // Port n sets bit n - 1: ports 1, 2 and 4 give 1 + 2 + 8 = 0x0B, and ports 1, 5 and 8 give 1 +
    // 16 + 128 = 0x91.
    const Case cases[] = {
        {"VX582", {1, 2, 4}, 0x0B},
        {"VX582", {3}, 0x04},
        {"VX581", {1, 5, 8}, 0x91},
        {"VX581", {}, 0x00},
    };
    for (const auto& c : cases) {
        SimulatedFixture fixture(Fixture(c.ports, {c.model}));
        ASSERT_TRUE(FindTesterBoards(fixture.testers)) << c.model;
        EXPECT_EQ(TesterPresenceBits(fixture.testers, 0), c.bits) << c.model;
        // Cutting the power must not change the reading, since a seated drive is still there when
        // its slot is off.
        PowerOffAllSlots(fixture.testers);
        EXPECT_EQ(TesterPresenceBits(fixture.testers, 0), c.bits) << c.model << ", powered off";
    }
}

// A board that answers without its signature has said nothing about its slots: it must not
// read as a fixture full of drives.
TEST(TesterBoard, StatusWithoutSignatureIsAFailureNotEverySlotPresent) {
    SimulatedFixture fixture(Fixture({1}, {}, "[Tester1]\nModel=VX581\nFaultNoSignature=1\n"));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    Tester582A& board = *fixture.testers.attached[0];
    // Preset values show that a refused answer is not copied out, not even in part.
    std::array<std::uint8_t, 3> status{0x11, 0x22, 0x33};
    EXPECT_FALSE(board.GetSlotStatus(status));
    EXPECT_EQ(status, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
    // Zero has to come from the failure itself. Status bytes of 0x00 and 0x00 would decode to
    // 0xFF, which is all eight slots occupied.
    EXPECT_EQ(board.GetPresenceBits(), 0);
    EXPECT_EQ(TesterPresenceBits(fixture.testers, 0), 0);
}

// ---- which boards are taken ----------------------------------------------------------------

TEST(TesterBoard, BoardsAreTakenByModel) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> boards;
        std::vector<int> taken;   // the simulated boards behind AttachedTesters, in order
        std::vector<int> slots;
    };
    // The first board with a known model sets the course. An eight-slot board is taken alone and
    // ends the walk. After a four-slot board the walk goes on but passes over eight-slot boards,
    // so in the third row the simulated boards 0 and 2 are taken.
    const Case cases[] = {
        {"three four-slot boards", {"VX582", "VX582", "VX582"}, {0, 1, 2}, {4, 4, 4}},
        {"an eight-slot board first stops the walk", {"VX581", "VX582"}, {0}, {8}},
        {"an eight-slot board after a four-slot one", {"VX582", "VX581", "VX582"}, {0, 2}, {4, 4}},
        {"an unknown model is passed over", {"VX583", "VX582"}, {1}, {4}},
        {"only unknown models", {"ABCDE"}, {}, {}},
        {"no boards", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedFixture fixture(Fixture({1}, c.boards));
        EXPECT_EQ(FindTesterBoards(fixture.testers), !c.taken.empty());
        std::size_t i = 0;
        for (; i < c.taken.size(); ++i) {
            Tester582A* board = fixture.testers.attached[i];
            ASSERT_NE(board, nullptr) << i;
            EXPECT_EQ(board->GetSlotCount(), static_cast<std::uint32_t>(c.slots[i]));
            std::array<char, 6> model{};
            ASSERT_TRUE(board->GetBoardModel(model));
            // The board's own command log tells which simulated board stands behind it.
            fixture.Board(static_cast<std::size_t>(c.taken[i])).ClearCommands();
            // Sends one command through the attached board. It must turn up in the log of the
            // simulated board the case names, which proves the pairing even among boards of the
            // same model.
            board->SetAllSlotLeds();
            EXPECT_EQ(fixture.Board(static_cast<std::size_t>(c.taken[i])).Commands().size(), 1u) << i;
        }
        // Goes on from where the first loop stopped: the places after the taken boards must be
        // empty.
        for (; i < kMaxTesterBoards; ++i) EXPECT_EQ(fixture.testers.attached[i], nullptr) << i;
    }
}

TEST(TesterBoard, ForgettingLeavesNoBoard) {
    SimulatedFixture fixture(Fixture({1}, {"VX582", "VX582"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    ForgetTesterBoards(fixture.testers);
    for (auto* board : fixture.testers.attached) EXPECT_EQ(board, nullptr);
    // With no board left to command, the calls must report failure, and the power check at the end
    // shows that the drive in port 1 was not switched off.
    EXPECT_FALSE(PowerOffAllSlots(fixture.testers));
    EXPECT_FALSE(SetAllSlotLeds(fixture.testers));
    EXPECT_EQ(TesterSlotCount(fixture.testers, 0), 0);
    EXPECT_EQ(fixture.simulation->SlotPowered(1), true);
}

// ---- lights --------------------------------------------------------------------------------

TEST(TesterBoard, EveryPortLightsItsOwnBoardAndSlot) {
    struct Case {
        int port, slotCount;
        std::optional<TesterLightTarget> target;
    };
    // With four slots the board is (port - 1) / 4 and the slot (port - 1) % 4 + 1, so port 9 is
    // slot 1 of board 2. With eight slots the board is always 0 and the slot is the port, even for
    // port 9, which the board itself then refuses. Other slot counts and ports outside 1..12 have
    // no target.
    const Case cases[] = {
        {1, 4, TesterLightTarget{0, 1}}, {4, 4, TesterLightTarget{0, 4}},  {5, 4, TesterLightTarget{1, 1}},
        {8, 4, TesterLightTarget{1, 4}}, {9, 4, TesterLightTarget{2, 1}},  {12, 4, TesterLightTarget{2, 4}},
        {1, 8, TesterLightTarget{0, 1}}, {8, 8, TesterLightTarget{0, 8}},  {9, 8, TesterLightTarget{0, 9}},
        {3, 12, std::nullopt},           {3, 0, std::nullopt},              {0, 4, std::nullopt},
        {13, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto target = TesterLightTargetOf(c.port, c.slotCount);
        // Has to stop the test on a mismatch, because c.target is read below whenever target has a
        // value.
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.port << "/" << c.slotCount;
        if (target) {
            EXPECT_EQ(target->board, c.target->board) << c.port << "/" << c.slotCount;
            EXPECT_EQ(target->slot, c.target->slot) << c.port << "/" << c.slotCount;
        }
    }

    // Three four-slot boards: ports 1..12 pass and fail alternately, each on its own light.
    SimulatedFixture fixture(Fixture({1}, {"VX582", "VX582", "VX582"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    for (int port = 1; port <= 12; ++port)
        EXPECT_TRUE(SetTesterSlotLight(fixture.testers, port, port % 2 == 1, 4)) << port;
    // Read back only after all twelve lights are set, so a port that overwrites the light of
    // another is noticed.
    for (int port = 1; port <= 12; ++port) {
        const auto expected = port % 2 == 1 ? simdrive::SlotLight::Pass : simdrive::SlotLight::Fail;
        EXPECT_EQ(fixture.Board(static_cast<std::size_t>((port - 1) / 4)).Light((port - 1) % 4 + 1), expected) << port;
    }
    EXPECT_FALSE(SetTesterSlotLight(fixture.testers, 1, true, 12)) << "a twelve-slot fixture has no board lights";
}

TEST(TesterBoard, AnEightSlotBoardLightsPortsOneToEightOnly) {
    SimulatedFixture fixture(Fixture({1}, {"VX581"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    for (int port = 1; port <= 8; ++port) EXPECT_TRUE(SetTesterSlotLight(fixture.testers, port, true, 8)) << port;
    for (int port = 9; port <= 12; ++port) EXPECT_FALSE(SetTesterSlotLight(fixture.testers, port, true, 8)) << port;
    // Also shows that the refused ports 9..12 left the eight lights as they were.
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(fixture.Board(0).Light(slot), simdrive::SlotLight::Pass);
    EXPECT_TRUE(SetAllSlotLeds(fixture.testers));
    // Exactly one command for all lights: the board is not lit slot by slot, and the single-slot
    // commands above do not count.
    EXPECT_EQ(fixture.Board(0).AllLightsCommands(), 1);
}

// ---- slot power and the device scan ----------------------------------------------------------

TEST(TesterBoard, SlotPowerTakesDrivesOutOfTheScanAndBringsThemBack) {
    // The first board feeds ports 1..4 and the second ports 5..8, of which 5 and 6 hold drives.
    // Drive numbers equal port numbers here, so the drive in port 6 has the serial ending in 6.
    SimulatedFixture fixture(Fixture({1, 2, 3, 4, 5, 6}, {"VX582", "VX582"}));
    ASSERT_TRUE(FindTesterBoards(fixture.testers));
    ASSERT_EQ(fixture.Scan(), 6) << "the tester boards are no drives of the port scan";
    Tester582A& second = *fixture.testers.attached[1];
    ASSERT_TRUE(second.SetSlotPower(2, false, false));   // board 2 slot 2 feeds port 6
    EXPECT_EQ(fixture.Scan(), 5);
    EXPECT_FALSE(fixture.Listed("SIM000000006"));
    // The neighbour on the same board must stay listed, which shows that only one slot was
    // switched.
    EXPECT_TRUE(fixture.Listed("SIM000000005"));
    ASSERT_TRUE(second.SetSlotPower(2, true, false));
    EXPECT_EQ(fixture.Scan(), 6);
    EXPECT_TRUE(fixture.Listed("SIM000000006"));

    ASSERT_TRUE(PowerOffAllSlots(fixture.testers));
    EXPECT_EQ(fixture.Scan(), 0);
    ASSERT_TRUE(PowerOnAllSlots(fixture.testers));
    EXPECT_EQ(fixture.Scan(), 6);
    std::vector<std::uint8_t> flashId(2048);
    // Being listed again is not enough: after the power cycle each drive must also answer a vendor
    // command.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fixture.objects[static_cast<std::size_t>(i)].ReadFlashId(flashId, 0), kVendorOk);
}

TEST(SlotPowerBoard, FoundByItsIdentityAndSwitchesItsDriveOutOfTheScan) {
    // Three drives and one power board, with the board attached to the second drive. The drives
    // take numbers 0..2 and the board number 3.
    SimulatedFixture fixture(std::string(kSmallPart) + "[Drive1]\n[Drive2]\nPowerBoard=1\n[Drive3]\n");
    std::vector<int> found;
    PowerBoardRecord record;
    std::vector<std::string> debugLines;
    // The sink refers to the local debugLines, so the previous one is put back before the
    // assertions, which could leave the test early.
    auto previous = platform::SetDebugOutputSink([&](std::string_view line) { debugLines.emplace_back(line); });
    // Of the 24 numbers, 0..3 exist and 4..23 do not, which makes the 20 debugger lines expected
    // below. The three drives are rejected without a line.
    for (int n = 0; n < 24; ++n) {
        PowerBoardRecord probe;
        if (FindPowerBoard(n, probe)) {
            found.push_back(n);
            record = probe;
        } else {
            // A failed search must leave the record empty, so that it cannot be taken for a board.
            EXPECT_EQ(probe.found, 0) << n;
            EXPECT_EQ(probe.path[0], '\0') << n;
        }
    }
    platform::SetDebugOutputSink(previous);
    // Numbers with no disk behind them are debugger output only, one line each.
    ASSERT_EQ(debugLines.size(), 20u);
    EXPECT_EQ(debugLines.front(), "[FabTool] : PhysicalDrive4, Get handle fail\n");
    EXPECT_EQ(debugLines.back(), "[FabTool] : PhysicalDrive23, Get handle fail\n");
    ASSERT_EQ(found, std::vector<int>{3}) << "the board follows the three drives";
    EXPECT_EQ(record.found, 1);
    EXPECT_STREQ(record.path, "\\\\.\\PhysicalDrive3");

    ASSERT_EQ(fixture.Scan(), 3);
    // Works from the record found above. Only the drive that the board feeds, the second, may
    // leave the scan; the count of 2 shows that the others stay.
    DoPowerOffOneSlot582Tester(record);
    EXPECT_EQ(fixture.Scan(), 2);
    EXPECT_FALSE(fixture.Listed("SIM000000002"));
    DoPowerOnOneSlot582Tester(record);
    EXPECT_EQ(fixture.Scan(), 3);
    EXPECT_TRUE(fixture.Listed("SIM000000002"));
}

TEST(SlotPowerBoard, SwitchCdbsDifferOnlyInTheirOnByte) {
    const auto on = PowerBoardSwitchCdb(true);
    const auto off = PowerBoardSwitchCdb(false);
    // Byte 2 is the switch, 1 for on and 0 for off. The whole array is compared, so a change in
    // another byte or in the 12-byte length fails too.
    EXPECT_EQ(on, (std::array<std::uint8_t, 12>{0xC0, 0x52, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x08}));
    EXPECT_EQ(off, (std::array<std::uint8_t, 12>{0xC0, 0x52, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x08}));
}

}  // namespace
}  // namespace fabtool
