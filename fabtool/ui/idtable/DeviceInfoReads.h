#pragma once
// The reads of the device-information dialog: the flash-id block, the identify data and the
// drive information of one port's drive.
#include <optional>
#include <string>

#include "DeviceInfoText.h"
#include "IdTableReads.h"

namespace fabtool {
class VX4807;
}

namespace fabtool::idtable {

struct DeviceInformation {
    bool flashIdRead = false;
    bool ispMode = false;                     // the flash-id block says the ISP firmware runs
    std::optional<DeviceIdentity> identity;   // filled when every read succeeded
    FlashIdTable ids{};
    std::optional<ReadFailure> failure;       // the failed command's box
};
inline constexpr const char* kNotIspModeText = "It's not ISP mode!";
inline constexpr const char* kFwModeErrorCaption = "FW Mode Error";

DeviceInformation ReadDeviceInformation(VX4807& device);
// "Card Mode": the drive information read again and decoded; the failure box otherwise.
std::optional<std::string> ReadCardModeText(VX4807& device, ReadFailure& failure);

}  // namespace fabtool::idtable
