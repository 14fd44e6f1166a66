#pragma once
// The Linux enumerator: the block disks udev knows, numbered as the DeviceIo backend numbers
// them (LinuxDiskNumbers: stable for the life of the process), with the PCI function and the USB
// device each sits behind. Every disk the host itself uses (ReadLinuxDiskUse: "/", "/boot",
// swap, any mount or volume, through partitions and device-mapper or md layers) is marked as a
// system disk.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/DeviceEnumerator.h"

namespace platform {

class LinuxDeviceEnumerator final : public DeviceEnumerator {
public:
    std::vector<EnumeratedDisk> EnumerateDisks() override;
};

// The whole-disk names ("vda", "nvme0n1") the host uses, through partitions and device-mapper or
// md layers.
std::set<std::string> LinuxSystemDiskNames();

// "0000:03:00.1" (a PCI device's sysfs name): bus 3, device 0, function 1. Domains above 0xFFFF
// ("10000:e1:00.0", behind VMD) are accepted.
std::optional<PciLocation> ParsePciSlotName(std::string_view name);
// The port a USB device is plugged into: the last number of its port chain ("1-2.3" gives 3,
// "1-4" gives 4); 0 for a root hub ("usb1") or text that is not a port chain.
std::uint32_t UsbPortOfPath(std::string_view portPath);

}  // namespace platform
