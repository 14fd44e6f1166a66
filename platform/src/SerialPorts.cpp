/*
 * Maps a Windows COM name to a Linux serial device, unless a configured device is given, which is
 * returned unchanged.
 */
#include "platform/SerialPorts.h"

#include <charconv>

#include "platform/Paths.h"

namespace platform {

std::string SerialDevicePath(std::string_view comName, std::string_view configuredDevice) {
    if (!configuredDevice.empty()) return std::string(configuredDevice);
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (comName.starts_with(kDevicePrefix)) comName.remove_prefix(kDevicePrefix.size());
    if (comName.size() < 4 || !EqualsIgnoreCase(comName.substr(0, 3), "COM")) return {};
    std::string_view digits = comName.substr(3);
    int number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must fill the rest of the name: "COM3" gives /dev/ttyS2, while "COM3x" and "COM0"
    // give an empty string.
    if (ec != std::errc{} || end != digits.data() + digits.size() || number < 1) return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace platform
