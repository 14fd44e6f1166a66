/*
 * Finds the tester boards and fans fixture requests out to them. FindTesterBoards fills the
 * attached list with pointers into the set's own board array, and the power, light and presence
 * functions reach boards through that list, so they do nothing until a scan has taken one.
 * ForgetTesterBoards empties the list and detaches the boards again.
 */
#include "TesterBoards.h"

#include <cstring>

#include "DeviceProbe.h"

namespace fabtool {
namespace {

bool Addressable(const Tester582A* board) { return board && board->IsTester(); }

// A board's own result is dropped, so one that fails does not keep the command from the next.
template <class Command>
bool OnEveryBoard(TesterBoardSet& set, Command command) {
    bool addressed = false;
    for (Tester582A* board : set.attached) {
        if (!Addressable(board)) continue;
        command(*board);
        addressed = true;
    }
    return addressed;
}

}  // namespace

TesterBoardSet& TesterBoards() {
    static TesterBoardSet set;
    return set;
}

bool FindTesterBoards(TesterBoardSet& set) {
    set.enumerator.ScanDevices(kScanTesterBoard, kTesterScanTimeoutSeconds);
    const int count = set.enumerator.GetDeviceCount();
    set.attached.fill(nullptr);
    int taken = 0;
    bool eightSlotTaken = false;
    for (int i = 0; i < count && taken < kMaxTesterBoards; ++i) {
        Tester582A& board = set.boards[static_cast<std::size_t>(taken)];
        // The index moves on only when a board is taken, so a refused device leaves this object to
        // be attached to the next one.
        if (!board.Attach(set.enumerator.GetListedDevice(i))) continue;
        std::array<char, 6> model{};
        if (!board.GetBoardModel(model)) continue;
        const std::string_view text(model.data(), 5);
        if (text == "VX582" && !eightSlotTaken) {
            board.SetSlotCount(4);
            board.SetModelKind(TesterModelKind::FourSlot);
        } else if (text == "VX581" && taken == 0) {
            board.SetSlotCount(8);
            board.SetModelKind(TesterModelKind::EightSlot);
            eightSlotTaken = true;
        } else {
            continue;   // the same board object is offered the next device
        }
        set.attached[static_cast<std::size_t>(taken++)] = &board;
        if (eightSlotTaken) break;
    }
    // A board object offered a device it did not take must not keep commanding that device.
    for (std::size_t b = static_cast<std::size_t>(taken); b < set.boards.size(); ++b) set.boards[b].Detach();
    // Entries are filled from index 0 without gaps, so the first one alone tells whether a board
    // was taken.
    return set.attached[0] != nullptr;
}

void ForgetTesterBoards(TesterBoardSet& set) {
    set.enumerator.ClearDevices();
    set.attached.fill(nullptr);
    // Detaching drops each board's shared reference to its device; clearing the pointer list alone
    // would keep those devices alive.
    for (auto& board : set.boards) board.Detach();
}

bool PowerOnAllSlots(TesterBoardSet& set) {
    return OnEveryBoard(set, [](Tester582A& board) { board.PowerOnAll(); });
}

bool PowerOffAllSlots(TesterBoardSet& set) {
    return OnEveryBoard(set, [](Tester582A& board) { board.PowerOffAll(); });
}

bool SetAllSlotLeds(TesterBoardSet& set) {
    return OnEveryBoard(set, [](Tester582A& board) { board.SetAllSlotLeds(); });
}

std::optional<TesterLightTarget> TesterLightTargetOf(int toolPort, int fixtureSlotCount) {
    if (toolPort < 1 || toolPort > 12) return std::nullopt;
    if (fixtureSlotCount == 8) return TesterLightTarget{0, toolPort};
    // Port 6 gives board 5 / 4 = 1 and slot 5 % 4 + 1 = 2. Port 12 gives board 2, slot 4, so the
    // limit of 12 keeps the index inside the three entries.
    if (fixtureSlotCount == 4) return TesterLightTarget{(toolPort - 1) / 4, (toolPort - 1) % 4 + 1};
    return std::nullopt;
}

bool SetTesterSlotLight(TesterBoardSet& set, int toolPort, bool pass, int fixtureSlotCount) {
    const auto target = TesterLightTargetOf(toolPort, fixtureSlotCount);
    if (!target) return false;
    Tester582A* board = set.attached[static_cast<std::size_t>(target->board)];
    if (!Addressable(board)) return false;
    return pass ? board->SetSlotPass(target->slot) : board->SetSlotFail(target->slot);
}

Tester582A* TesterOfFixture(TesterBoardSet& set, int fixtureIndex) {
    if (fixtureIndex < 0 || fixtureIndex >= kMaxTesterBoards) return nullptr;
    Tester582A* board = set.attached[static_cast<std::size_t>(fixtureIndex % 2)];
    return Addressable(board) ? board : nullptr;
}

int TesterSlotCount(TesterBoardSet& set, int fixtureIndex) {
    Tester582A* board = TesterOfFixture(set, fixtureIndex);
    return board ? static_cast<int>(board->GetSlotCount()) : 0;
}

// Zero also stands for a board whose slots are empty; callers that must tell the cases apart can
// ask TesterOfFixture first.
int TesterPresenceBits(TesterBoardSet& set, int fixtureIndex) {
    Tester582A* board = TesterOfFixture(set, fixtureIndex);
    return board ? board->GetPresenceBits() : 0;
}

}  // namespace fabtool
