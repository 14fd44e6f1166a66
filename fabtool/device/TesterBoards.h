#pragma once
// The program's USB tester boards: up to three boards found by a scan of their own, the boards
// it took (three four-slot boards at most, or exactly one eight-slot board), and what the
// fixture asks of them: all slots on or off, the per-port pass/fail lights and slot presence.
// The fixture driver's side (which fixture is there, its slot count, its own presence words)
// decides when these are asked; this file answers for the boards.
#include <array>
#include <optional>

#include "AspiLib.h"
#include "Tester582.h"

namespace fabtool {

inline constexpr int kMaxTesterBoards = 3;
inline constexpr std::uint32_t kTesterScanTimeoutSeconds = 10;

struct TesterBoardSet {
    std::array<Tester582A, kMaxTesterBoards> boards;          // TesterBoards
    AspiLib enumerator;                                      // TesterEnumerator
    std::array<Tester582A*, kMaxTesterBoards> attached{};    // AttachedTesters, in the order found
};

// The process's boards; built at start-up and kept for the program's life.
TesterBoardSet& TesterBoards();

// Scans for boards and takes them by model; true when at least one was taken.
bool FindTesterBoards(TesterBoardSet& set);
// Forgets the boards and the scan's devices.
void ForgetTesterBoards(TesterBoardSet& set);

// Each true when at least one attached board was addressed; the boards' own answers are not
// looked at.
bool PowerOnAllSlots(TesterBoardSet& set);
bool PowerOffAllSlots(TesterBoardSet& set);
bool SetAllSlotLeds(TesterBoardSet& set);

// Which board and slot light a 1-based tool port on a fixture of fixtureSlotCount slots:
// one eight-slot board takes ports 1..8 (9..12 reach it and are refused there); four-slot
// boards take four consecutive ports each. None on other fixtures.
struct TesterLightTarget {
    int board = 0;   // index into AttachedTesters
    int slot = 0;    // the board's 1-based slot
};
std::optional<TesterLightTarget> TesterLightTargetOf(int toolPort, int fixtureSlotCount);
// False when no board is chosen, it is missing or not attached, or it refuses the slot.
bool SetTesterSlotLight(TesterBoardSet& set, int toolPort, bool pass, int fixtureSlotCount);

// The board that serves switch-fixture n (0..2): AttachedTesters entry n mod 2, when it is
// set and attached.
Tester582A* TesterOfFixture(TesterBoardSet& set, int fixtureIndex);
// Its slot count, 0 without a board.
int TesterSlotCount(TesterBoardSet& set, int fixtureIndex);
// Its presence bits (bit i = slot i + 1 holds a drive), 0 without a board or a status.
int TesterPresenceBits(TesterBoardSet& set, int fixtureIndex);

}  // namespace fabtool
