/*
 * Checks the parsing of PCI and USB names, the hub chip table, and disk enumeration, partly with
 * fixed strings and partly on the disks of the machine running the test. The host checks compare
 * two sources with each other instead of expecting particular disks, so they hold on any hardware.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/DeviceEnumerator.h"
#include "platform/LinuxDeviceEnumerator.h"

namespace platform {
namespace {

TEST(DeviceEnumerator, PciSlotNames) {
    struct Case {
        const char* text;
        bool valid;
        int bus, device, function;
    };
    // The fields are hexadecimal, so "af" is 175 and "1f" is 31. Device 20 is 32, one past the
    // highest of 31, and function 8 is past 7. The domain is not part of the result and may have
    // five digits.
    const Case cases[] = {
        {"0000:03:00.1", true, 3, 0, 1},   {"0000:af:1f.7", true, 0xAF, 31, 7}, {"0000:03:20.0", false, 0, 0, 0},
        {"0000:03:00.8", false, 0, 0, 0},  {"0000:03:00", false, 0, 0, 0},      {"pci0000:00", false, 0, 0, 0},
        {"0000:0g:00.0", false, 0, 0, 0},  {"10000:e1:00.1", true, 0xE1, 0, 1},
    };
    for (const auto& c : cases) {
        auto parsed = ParsePciSlotName(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(parsed->bus, c.bus) << c.text;
        EXPECT_EQ(parsed->device, c.device) << c.text;
        EXPECT_EQ(parsed->function, c.function) << c.text;
    }
}

// A disk's NVMe controller comes from sysfs, not from its name (LinuxDeviceIoTest's
// NamespacesAreAddressedByNsidBehindTheControllerSysfsNames).
TEST(DeviceEnumerator, UsbPorts) {
    // The port is the last number of the chain, so "1-2.3" gives 3; names that are not a device on
    // a port give 0.
    EXPECT_EQ(UsbPortOfPath("1-2.3"), 3u);
    EXPECT_EQ(UsbPortOfPath("1-4"), 4u);
    EXPECT_EQ(UsbPortOfPath("2-1.4.12"), 12u);
    EXPECT_EQ(UsbPortOfPath("usb1"), 0u);
    EXPECT_EQ(UsbPortOfPath("1-2:1.0"), 0u) << "an interface, not a device";
}

// The product rule depends on the vendor: 05E3 accepts 061F but not 0620, while 2109 accepts 0817
// but not 0818. Letter case does not matter, as 174C and 174c show.
TEST(DeviceEnumerator, KnownHubChipsByTheirProductRules) {
    EXPECT_TRUE(IsKnownHubChip("05E3", "0610"));
    EXPECT_TRUE(IsKnownHubChip("05E3", "061F"));
    EXPECT_FALSE(IsKnownHubChip("05E3", "0620"));
    EXPECT_TRUE(IsKnownHubChip("2109", "2817"));
    EXPECT_TRUE(IsKnownHubChip("2109", "0817"));
    EXPECT_FALSE(IsKnownHubChip("2109", "0818"));
    EXPECT_TRUE(IsKnownHubChip("174C", "3074"));
    EXPECT_TRUE(IsKnownHubChip("174c", "3074"));
    EXPECT_FALSE(IsKnownHubChip("1D6B", "0002"));
    EXPECT_FALSE(IsKnownHubChip("05E3", ""));
}

// The host's own disks: numbered densely in order; whatever disk holds "/" is marked.
TEST(DeviceEnumerator, HostDisksAreNumberedInOrderAndTheSystemDiskIsMarked) {
    struct stat root{};
    ASSERT_EQ(::stat("/", &root), 0);
    const auto systemNames = LinuxSystemDiskNames();
    // Major number 0 marks a file system without a block device of its own, such as an overlay in
    // a container, so no system disk can be demanded there.
    if (major(root.st_dev) != 0) {
        EXPECT_FALSE(systemNames.empty()) << "root lies on a block device";
    }
    LinuxDeviceEnumerator enumerator;
    const auto disks = enumerator.EnumerateDisks();
    for (std::size_t i = 0; i < disks.size(); ++i) {
        // Number and index must agree, which rules out gaps and duplicates.
        EXPECT_EQ(disks[i].diskNumber, static_cast<int>(i)) << disks[i].name;
        EXPECT_EQ(disks[i].systemDisk, systemNames.count(disks[i].name) == 1) << disks[i].name;
    }
    // The disk this host boots from is among them, marked, whatever bus it sits on.
    if (major(root.st_dev) != 0) {
        EXPECT_TRUE(std::any_of(disks.begin(), disks.end(), [](const auto& d) { return d.systemDisk; }));
    }
}

TEST(DeviceEnumerator, InstalledEnumeratorIsUsedAndRestored) {
    struct Fixed final : DeviceEnumerator {
        // A lone disk numbered 7 cannot come from the real enumerator, which counts from 0.
        std::vector<EnumeratedDisk> EnumerateDisks() override { return {EnumeratedDisk{7, "x"}}; }
    };
    auto before = CurrentDeviceEnumerator();
    {
        ScopedDeviceEnumerator scope(std::make_shared<Fixed>());
        auto disks = CurrentDeviceEnumerator()->EnumerateDisks();
        ASSERT_EQ(disks.size(), 1u);
        EXPECT_EQ(disks[0].diskNumber, 7);
    }
    // Compares pointers, so the very same enumerator has to be back.
    EXPECT_EQ(CurrentDeviceEnumerator(), before);
}

}  // namespace
}  // namespace platform
