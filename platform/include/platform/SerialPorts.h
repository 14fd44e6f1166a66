#pragma once
// Serial ports by the program's Windows names. The station link opens "COM<n>" (also written
// "\\.\COM<n>"); on the host that is /dev/ttyS<n-1>, unless the station names a device path of
// its own (a USB serial adapter is /dev/ttyUSB0, a test's pseudo-terminal /dev/pts/N).
#include <string>
#include <string_view>

namespace platform {

// The device path to open: configuredDevice when it is not empty, else the path of comName;
// empty when comName is no "COM<n>" with n of 1 or more.
std::string SerialDevicePath(std::string_view comName, std::string_view configuredDevice = {});

}  // namespace platform
