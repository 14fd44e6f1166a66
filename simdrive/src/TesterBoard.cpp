/*
 * Answers the SCSI commands a host sends to the tester board and turns them into slot power
 * changes and light states. Execute is the entry point: it handles the two standard commands
 * itself, logs 0xF0 commands and dispatches them on CDB byte 1. Which slots hold a drive is worked
 * out from the simulation's drives on each status request, while the lights, the all-lights
 * counter and the command log are state kept here under lock_.
 */
#include "simdrive/TesterBoard.h"

#include <algorithm>
#include <cstring>

#include "simdrive/Simulation.h"

namespace simdrive {
namespace {

constexpr std::uint8_t kAllSlots = 5;
constexpr std::uint8_t kAllLights = 6;

// A short host buffer gets the front of the answer, and the count returned is what was really
// copied, not the answer's full length.
std::uint32_t CopyOut(std::span<const std::uint8_t> answer, std::span<std::uint8_t> data) {
    const std::size_t copy = std::min(answer.size(), data.size());
    std::copy_n(answer.begin(), copy, data.begin());
    return static_cast<std::uint32_t>(copy);
}

}  // namespace

TesterBoard::TesterBoard(Simulation& simulation, TesterBoardSettings settings)
    : simulation_(simulation), settings_(std::move(settings)) {}

// Codes 5 and 6 mean all slots and all lights, so slots 5 to 8 arrive as 0x11 to 0x14: 0x12 is 18
// - 12 = slot 6. On a board with fewer slots the result is false although slot has been written,
// so use slot only after true.
bool TesterBoard::SlotOfCode(std::uint8_t code, int& slot) const {
    if (code >= 1 && code <= 4) slot = code;
    else if (code >= 0x11 && code <= 0x14) slot = code - 12;
    else return false;
    return slot <= SlotCount();
}

bool TesterBoard::Seated(int boardSlot) const {
    const int powerSlot = PowerSlotOf(boardSlot);
    for (std::size_t i = 0; i < simulation_.DriveCount(); ++i)
        if (simulation_.Drive(i)->settings().slot == powerSlot) return true;
    return false;
}

ScsiResult TesterBoard::Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (cdb.size() < 6) return ScsiInvalidField();
    if (cdb[0] == 0x00) return ScsiDone(0);
    if (cdb[0] == 0x12) {
        std::array<std::uint8_t, 56> answer{};
        answer[0] = 0x00;
        answer[1] = 0x80;   // removable, as a USB device
        answer[2] = 0x06;
        answer[3] = 0x02;
        // Additional length counts the bytes after byte 4: 56 - 5 = 51.
        answer[4] = static_cast<std::uint8_t>(answer.size() - 5);
        std::memcpy(answer.data() + 8, "VTLPCIE TESTER          0100", 28);
        // CDB byte 4 is the allocation length, so a request for 36 bytes gets 36 of the 56.
        const std::size_t allocation = cdb[4];
        return ScsiDone(CopyOut(std::span(answer).first(std::min(allocation, answer.size())), data));
    }
    if (cdb[0] != 0xF0) return ScsiInvalidField();
    {
        // The lock covers only the log entry and is released before the dispatch, because SetLight
        // takes it again. Commands refused further down are logged too; CDBs over 16 bytes are cut
        // and shorter ones padded with zeros.
        std::lock_guard guard(lock_);
        std::array<std::uint8_t, 16> logged{};
        std::copy_n(cdb.begin(), std::min<std::size_t>(cdb.size(), logged.size()), logged.begin());
        commands_.push_back(logged);
    }
    switch (cdb[1]) {
    case 0x40: return Power(cdb[2], cdb[3] == 1);
    case 0x43: return SetLight(cdb[2], cdb[3] == 1);
    case 0x42: return Status(data);
    case 0x04: return Information(data);
    default: return ScsiInvalidField();
    }
}

ScsiResult TesterBoard::Power(std::uint8_t code, bool on) {
    if (code == 0) return ScsiDone(0);
    if (code == kAllSlots) {
        for (int s = 1; s <= SlotCount(); ++s) simulation_.SetSlotPower(PowerSlotOf(s), on);
        return ScsiDone(0);
    }
    int slot = 0;
    if (!SlotOfCode(code, slot)) return ScsiInvalidField();
    simulation_.SetSlotPower(PowerSlotOf(slot), on);
    return ScsiDone(0);
}

ScsiResult TesterBoard::SetLight(std::uint8_t code, bool pass) {
    std::lock_guard guard(lock_);
    const SlotLight light = pass ? SlotLight::Pass : SlotLight::Fail;
    if (code == 0) return ScsiDone(0);
    if (code == kAllLights) {
        // This code is only counted; the stored slot lights keep their state.
        ++allLights_;
        return ScsiDone(0);
    }
    if (code == kAllSlots) {
        std::fill_n(lights_.begin(), SlotCount(), light);
        return ScsiDone(0);
    }
    int slot = 0;
    if (!SlotOfCode(code, slot)) return ScsiInvalidField();
    lights_[static_cast<std::size_t>(slot - 1)] = light;
    return ScsiDone(0);
}

ScsiResult TesterBoard::Status(std::span<std::uint8_t> data) const {
    std::array<std::uint8_t, 16> answer{};
    if (!settings_.statusWithoutSignature) std::memcpy(answer.data(), "VTL", 3);
    // Active low: every contact reads 1 until a seated drive pulls it down.
    std::uint8_t a = 0xFF;
    std::uint8_t b = 0xFF;
    // Slot 4 sits on bit 4, not bit 3. With drives in slots 1 and 4 the first byte is 0xFF less
    // 0x01 and 0x10, which is 0xEE.
    constexpr int kBitOfSlotA[4] = {0, 1, 2, 4};
    for (int s = 1; s <= SlotCount(); ++s) {
        if (!Seated(s)) continue;
        if (s <= 4) a = static_cast<std::uint8_t>(a & ~(1u << kBitOfSlotA[s - 1]));
        else b = static_cast<std::uint8_t>(b & ~(1u << (s - 5)));
    }
    answer[4] = a;
    answer[5] = b;
    return ScsiDone(CopyOut(answer, data));
}

ScsiResult TesterBoard::Information(std::span<std::uint8_t> data) const {
    std::array<std::uint8_t, 512> page{};
    std::memcpy(page.data() + kModelAt, settings_.model.data(), std::min<std::size_t>(settings_.model.size(), 5));
    return ScsiDone(CopyOut(page, data));
}

SlotLight TesterBoard::Light(int boardSlot) const {
    std::lock_guard guard(lock_);
    // The bound is kMaxSlots, the highest slot number the array serves, not this board's own slot
    // count.
    if (boardSlot < 1 || boardSlot > kMaxSlots) return SlotLight::Off;
    return lights_[static_cast<std::size_t>(boardSlot - 1)];
}

int TesterBoard::AllLightsCommands() const {
    std::lock_guard guard(lock_);
    return allLights_;
}

std::vector<std::array<std::uint8_t, 16>> TesterBoard::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

void TesterBoard::ClearCommands() {
    std::lock_guard guard(lock_);
    commands_.clear();
}

}  // namespace simdrive
