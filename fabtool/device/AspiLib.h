#pragma once
// The device list: one scan fills up to 256 storage devices, every device the program can talk
// to, each probed for its transports. Before probing, the host's disk list (the platform's
// DeviceEnumerator) says where each disk sits: its PCI location, drive letters, USB ids, serial
// and hub port. The disk that holds the running system is never listed.
//
// A scan builds new device objects; the previous ones stay alive as long as a controller object
// still holds them, so a worker that was attached before a rescan never uses a freed device
// (it gets "no device" from the host when the drive has gone).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "StorageDevice.h"
#include "platform/DeviceEnumerator.h"

namespace fabtool {

class AspiLib {
public:
    static constexpr int kMaxDevices = 256;

    // flags: ScanFlags. A non-zero time-out is set on each device while it is probed.
    void ScanDevices(std::uint32_t flags, std::uint32_t timeoutSeconds);
    void ClearDevices();
    int GetDeviceCount() const { return static_cast<int>(devices_.size()); }
    // The device at index 0 .. count-1; null outside.
    std::shared_ptr<StorageDevice> GetListedDevice(int index) const;
    int SystemDiskNumber() const { return systemDisk_; }
    // Grows by one with every scan.
    std::uint64_t Generation() const { return generation_; }

private:
    std::vector<std::shared_ptr<StorageDevice>> devices_;
    int systemDisk_ = -1;
    std::uint64_t generation_ = 0;
};

// The device scan's PCI location (the udev path reads it from the controller's PCI slot name):
// bus << 16 | device << 3 | function.
std::uint32_t PciLocationValue(const platform::PciLocation& location);
// The disk's USB place as the device keeps it; knownHubOrdinal is the hub's ordinal among the
// known hub chips met so far (0 when its hub is not one).
UsbLocationRecord UsbLocationOf(const platform::UsbPlace& place, std::uint32_t knownHubOrdinal);

}  // namespace fabtool
