/*
 * Answers SCSI commands for the board that powers one drive slot: a ready check, an inquiry that
 * identifies the board and its port, and a vendor command that switches the slot through the
 * Simulation. Everything else gets an invalid-field result.
 */
#include "simdrive/PowerBoard.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "simdrive/Simulation.h"

namespace simdrive {

PowerBoard::PowerBoard(Simulation& simulation, int slot, int port) : simulation_(simulation), slot_(slot), port_(port) {}

ScsiResult PowerBoard::Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    // Guarantees that the command bytes indexed below exist.
    if (cdb.size() < 6) return ScsiInvalidField();
    if (cdb[0] == 0x00) return ScsiDone(0);
    if (cdb[0] == 0x12) {
        std::array<std::uint8_t, 64> answer{};
        answer[0] = 0x00;
        answer[2] = 0x06;
        answer[3] = 0x02;
        answer[4] = static_cast<std::uint8_t>(answer.size() - 5);
        std::memcpy(answer.data() + 8, "VTL     VXPWR582", 16);
        std::memcpy(answer.data() + 32, "0100", 4);
        std::memcpy(answer.data() + 36, "SLOT", 4);
        answer[40] = static_cast<std::uint8_t>(port_ - 1);
        const std::size_t allocation = static_cast<std::size_t>(cdb[3]) << 8 | cdb[4];
        // The host may ask for less than the full answer: an allocation of 36 stops just before
        // the SLOT mark.
        const std::size_t copy = std::min({allocation, data.size(), answer.size()});
        std::copy_n(answer.begin(), copy, data.begin());
        return ScsiDone(static_cast<std::uint32_t>(copy));
    }
    // Byte 2 is the wanted state, 1 for on and 0 for off; other values are refused.
    if (cdb[0] == 0xC0 && cdb[1] == 0x52 && cdb[3] == 0xFF && cdb[2] <= 1) {
        simulation_.SetSlotPower(slot_, cdb[2] == 1);
        return ScsiDone(0);
    }
    return ScsiInvalidField();
}

}  // namespace simdrive
