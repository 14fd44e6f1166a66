#pragma once
// What the host knows about each disk before anyone opens it: its disk number (the N of
// "\\.\PhysicalDriveN", the same numbering the DeviceIo backend uses), its bus, the PCI location
// of the controller behind it, for USB disks the ids, serial and hub port, and whether it is the
// disk the running system lives on. The device scan of the program builds its list from this.
//
// The Linux enumerator asks udev; the simulation installs one that lists its drives. Like the
// DeviceIo backend, the enumerator is installed at start-up (or in a test) before any scan.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"

namespace platform {

struct PciLocation {
    int bus = 0;
    int device = 0;
    int function = 0;
};

// Where a USB disk hangs: its own ids and serial, the port it is plugged into and the hub that
// port belongs to. Ids are upper-case "%04X" texts as the device descriptor gives them.
struct UsbPlace {
    std::string vendorId;
    std::string productId;
    std::string serial;
    std::string portPath;            // the bus's port chain, e.g. "1-2.3"
    std::uint32_t portNumber = 0;    // 1-based port on its hub
    std::uint32_t hubPortCount = 0;  // ports of that hub
    std::uint32_t hubNumber = 0;     // which hub of the walk (1-based; 0 = a root hub)
    std::string hubVendorId;
    std::string hubProductId;
};

struct EnumeratedDisk {
    int diskNumber = -1;
    std::string name;                        // the host's own name of the disk, for messages
    StorageBusType busType = StorageBusType::Unknown;
    int scsiPort = -1;                       // the port ("\\.\ScsiN:") of an NVMe controller; -1 none
    std::optional<PciLocation> pciLocation;  // of the controller the disk sits behind
    std::optional<UsbPlace> usb;
    std::uint32_t driveLetters = 0;          // bit 2 = C: ...; hosts without letters leave 0
    bool systemDisk = false;                 // the host uses it (root, boot, swap, a mount or volume)
};

class DeviceEnumerator {
public:
    virtual ~DeviceEnumerator() = default;
    // Every disk present now, in disk-number order.
    virtual std::vector<EnumeratedDisk> EnumerateDisks() = 0;
};

// The USB hub chips whose hubs the tester boards are built from (vendor, product rule).
bool IsKnownHubChip(std::string_view vendorId, std::string_view productId);

// The process-wide enumerator: the Linux one unless the simulation (or a test) installed another.
std::shared_ptr<DeviceEnumerator> CurrentDeviceEnumerator();
std::shared_ptr<DeviceEnumerator> SetDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator);

class ScopedDeviceEnumerator {
public:
    explicit ScopedDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator)
        : previous_(SetDeviceEnumerator(std::move(enumerator))) {}
    ~ScopedDeviceEnumerator() { SetDeviceEnumerator(previous_); }
    ScopedDeviceEnumerator(const ScopedDeviceEnumerator&) = delete;
    ScopedDeviceEnumerator& operator=(const ScopedDeviceEnumerator&) = delete;

private:
    std::shared_ptr<DeviceEnumerator> previous_;
};

}  // namespace platform
