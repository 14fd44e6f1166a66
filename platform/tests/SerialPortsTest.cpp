#include "platform/SerialPorts.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialPorts, ComNamesMapToTtySAndAConfiguredDeviceWins) {
    struct Case {
        const char* name;
        const char* configured;
        const char* expected;
    } cases[] = {
        {"COM1", "", "/dev/ttyS0"},
        {"\\\\.\\COM12", "", "/dev/ttyS11"},
        {"com3", "", "/dev/ttyS2"},
        {"COM1", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"", "/dev/pts/7", "/dev/pts/7"},
        // Not a port: nothing to open rather than a device the station did not name.
        {"COM0", "", ""},
        {"COM", "", ""},
        {"COM-1", "", ""},
        {"COM2x", "", ""},
        {"LPT1", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SerialDevicePath(c.name, c.configured), c.expected) << c.name << " / " << c.configured;
}

}  // namespace
