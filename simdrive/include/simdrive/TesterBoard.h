#pragma once
// A USB tester board of a switch fixture, as the host sees it: a USB device listed as a disk
// that answers INQUIRY with vendor "VTLPCIE" and product "TESTER" and takes the maker's vendor
// CDBs (byte 0 0xF0, sub-operation in byte 1):
//   0x40 slot power   byte 2 slot code, byte 3 1 on / 0 off
//   0x43 slot light   byte 2 slot code, byte 3 1 pass / 0 fail
//   0x42 status       16 bytes in: "VTL", presence A (slots 1..3 in bits 0..2, slot 4 in
//                     bit 4), presence B (slots 5..8 in bits 0..3); a seated drive reads 0
//   0x04 information  one 512-byte page with the five-character model text at byte 430
// Slot codes: 1..4 slots 1..4, 0x11..0x14 slots 5..8, 5 every slot, 6 every light; 0 addresses
// nothing. A four-slot board ("VX582") refuses the codes of slots 5..8.
//
// Slot s of the board feeds the power slot firstSlot + s - 1 of the simulation, so switching it
// makes the drives of that power slot leave and return. Presence is the slot's seating
// contact: a slot whose power slot holds a drive reads present, powered or not.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "simdrive/ScsiTarget.h"
#include "simdrive/SimulationFile.h"

namespace simdrive {

class Simulation;

enum class SlotLight : std::uint8_t { Off, Pass, Fail };

class TesterBoard {
public:
    static constexpr int kMaxSlots = 8;
    static constexpr std::size_t kModelAt = 430;

    TesterBoard(Simulation& simulation, TesterBoardSettings settings);

    ScsiResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);

    const TesterBoardSettings& settings() const { return settings_; }
    int SlotCount() const { return settings_.slotCount; }
    int PowerSlotOf(int boardSlot) const { return settings_.firstSlot + boardSlot - 1; }

    // What the board shows and was sent, for tests.
    SlotLight Light(int boardSlot) const;
    int AllLightsCommands() const;                            // light code 6 received
    std::vector<std::array<std::uint8_t, 16>> Commands() const;   // every vendor CDB, in order
    void ClearCommands();

private:
    ScsiResult Power(std::uint8_t code, bool on);
    ScsiResult SetLight(std::uint8_t code, bool pass);
    ScsiResult Status(std::span<std::uint8_t> data) const;
    ScsiResult Information(std::span<std::uint8_t> data) const;
    bool SlotOfCode(std::uint8_t code, int& slot) const;
    bool Seated(int boardSlot) const;

    Simulation& simulation_;
    const TesterBoardSettings settings_;
    mutable std::mutex lock_;   // lights and the command log; worker threads set lights
    std::array<SlotLight, kMaxSlots> lights_{};
    int allLights_ = 0;
    std::vector<std::array<std::uint8_t, 16>> commands_;
};

}  // namespace simdrive
