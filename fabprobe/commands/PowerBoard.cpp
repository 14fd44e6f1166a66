/*
 * Finds the power board of one slot and switches it. openPowerBoard sends an INQUIRY to one
 * physical drive after another until FeedsSlot accepts the answer, and the caller then owns that
 * open handle. powerBoardOn and powerBoardOff take the address of the handle and report no
 * failure.
 */
#include "commands/PowerBoard.h"

#include <algorithm>
#include <array>

namespace fabprobe {
namespace {

constexpr std::uint32_t kAnswerBytes = 512;
constexpr std::uint8_t kCdbLength = 16;

bool FeedsSlot(const std::array<std::uint8_t, kAnswerBytes>& answer, int slotIndex) {
    const auto matches = [&](std::string_view text, std::size_t at) {
        return std::equal(text.begin(), text.end(), answer.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
    };
    return matches(kPowerBoardIdentity, kPowerBoardIdentityAt) &&
           matches(kPowerBoardSlotTag, kPowerBoardSlotTagAt) && answer[kPowerBoardSlotAt] == slotIndex;
}

void SwitchPower(DriveHandle* handle, std::uint8_t on) {
    try {
        std::array<std::uint8_t, kAnswerBytes> answer{};
        ScsiPassThroughRequest request;
        initSCSICmd(answer.data(), kAnswerBytes, 1, kCdbLength, &request);
        request.cdb[0] = 0xC0;
        request.cdb[1] = 0x52;
        request.cdb[2] = on;
        request.cdb[3] = 0xFF;
        request.cdb[11] = 0x08;
        (void)sendSCSICmd(handle, &request);
    } catch (...) {
        // A failed switch is not detected: the caller waits its fixed times and goes on.
    }
}

}  // namespace

std::unique_ptr<platform::DeviceHandle> openPowerBoard(int slotIndex) {
    try {
        // The board names its slot in one byte, so an index outside 0 to 255 could not match; it
        // is refused before a drive is opened.
        if (slotIndex < 0 || slotIndex > 0xFF) return nullptr;
        std::array<std::uint8_t, kAnswerBytes> answer{};
        for (int n = 0; n < kPowerBoardSearchDrives; ++n) {
            auto handle = OpenPhysicalDrive(n);
            if (!handle) continue;
            ScsiPassThroughRequest request;
            // The answer buffer is shared by all rounds. This call zeroes it, so a drive whose
            // INQUIRY fails cannot be judged by the answer of the drive before it.
            initSCSICmd(answer.data(), kAnswerBytes, 1, kCdbLength, &request);
            request.cdb[0] = 0x12;
            request.cdb[4] = 0x40;   // allocation length: the identity and the slot bytes
            DriveHandle raw = handle.get();
            (void)sendSCSICmd(&raw, &request);
            // Handles that do not match are closed at the end of their round.
            if (FeedsSlot(answer, slotIndex)) return handle;
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

void powerBoardOn(DriveHandle* handle) { SwitchPower(handle, 1); }
void powerBoardOff(DriveHandle* handle) { SwitchPower(handle, 0); }

}  // namespace fabprobe
