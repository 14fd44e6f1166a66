/*
 * Issues the commands behind the device-information dialog and turns their raw blocks into texts
 * and ids; the first failing command ends the sequence.
 */
#include "DeviceInfoReads.h"

#include <vector>

#include "NvmeController.h"

namespace fabtool::idtable {

// A failure returns what is known so far: after a failed identify, flashIdRead and ispMode are
// valid while identity is empty and ids is all zero.
DeviceInformation ReadDeviceInformation(VX4807& device) {
    DeviceInformation info;
    std::vector<std::uint8_t> flashIdBlock(kFlashIdBlockBytes, 0);
    if (device.ReadFlashId(flashIdBlock, 0) != 0) {
        info.failure = ReadFailure{"Read Flash ID vendor command fail!", "Command Error"};
        return info;
    }
    info.flashIdRead = true;
    info.ispMode = flashIdBlock[flashid::kRunModeAt] == kRunModeIsp;
    std::vector<std::uint8_t> identify(4096, 0);
    // IdentifyNvme reports success as 1, the two vendor reads as 0, so the tests differ.
    if (device.IdentifyNvme(std::span<std::uint8_t, 4096>(identify.data(), 4096), 0, true) != 1) {
        info.failure = ReadFailure{"Identify Controller command fail!", "Command Error"};
        return info;
    }
    std::vector<std::uint8_t> driveInfo(kDriveInfoBytes, 0);
    if (device.ReadDriveInfo(driveInfo) != 0) {
        info.failure = ReadFailure{"Read Drive Info vendor command fail!", "Command Error"};
        return info;
    }
    info.identity = DeviceIdentityOf(identify, driveInfo);
    info.ids = FlashIdsOf(flashIdBlock);
    return info;
}

// failure is written only when the result is empty.
std::optional<std::string> ReadCardModeText(VX4807& device, ReadFailure& failure) {
    std::vector<std::uint8_t> driveInfo(kDriveInfoBytes, 0);
    if (device.ReadDriveInfo(driveInfo) != 0) {
        failure = ReadFailure{"Read Drive Info vendor command fail!", "Command Error"};
        return std::nullopt;
    }
    return CardModeText(driveInfo);
}

}  // namespace fabtool::idtable
