/*
 * Lists the simulated hardware the way a host would list its disks. EnumerateDisks turns present
 * drives into entries through DiskOf, with either a USB place or a PCI location, and then appends
 * the tester boards. The disk numbers follow the order by which the device backend opens them, so
 * the two must stay in step.
 */
#include "simdrive/SimulatedDeviceEnumerator.h"

#include <cstdio>

namespace simdrive {
namespace {

// The tester board's hub: a chip of the kind the tool recognises, twelve ports.
constexpr const char* kHubVendor = "05E3";
constexpr const char* kHubProduct = "0610";
constexpr std::uint32_t kHubPorts = 12;

}  // namespace

platform::EnumeratedDisk SimulatedDeviceEnumerator::DiskOf(const DeviceEntry& entry) {
    platform::EnumeratedDisk disk;
    disk.diskNumber = static_cast<int>(entry.driveIndex);
    disk.name = "simulated drive " + std::to_string(entry.driveIndex + 1);
    if (entry.transport == Transport::UsbBridge) {
        disk.busType = platform::StorageBusType::Usb;
        platform::UsbPlace usb;
        usb.vendorId = "1E5B";
        usb.productId = "4810";
        // At most 29 characters of the serial are kept; a shorter one is taken whole.
        usb.serial = entry.serial.substr(0, 29);
        usb.portNumber = static_cast<std::uint32_t>(entry.port);
        usb.portPath = "1-1." + std::to_string(entry.port);
        usb.hubPortCount = kHubPorts;
        usb.hubNumber = 1;
        usb.hubVendorId = kHubVendor;
        usb.hubProductId = kHubProduct;
        disk.usb = std::move(usb);
    } else {
        disk.busType = platform::StorageBusType::Nvme;
        // The drive index doubles as the SCSI port, which is also the port QueryProperties reports
        // for an NVMe drive.
        disk.scsiPort = static_cast<int>(entry.driveIndex);
        disk.pciLocation = platform::PciLocation{entry.pciBus, entry.pciDevice, entry.pciFunction};
    }
    return disk;
}

std::vector<platform::EnumeratedDisk> SimulatedDeviceEnumerator::EnumerateDisks() {
    std::vector<platform::EnumeratedDisk> disks;
    for (const auto& entry : simulation_.Devices())
        if (entry.present) disks.push_back(DiskOf(entry));
    // The tester boards are USB devices the host lists as disks, on the fixture's own USB port;
    // they stay listed whatever their slots do.
    const std::size_t first = simulation_.DriveCount() + simulation_.PowerBoardCount();
    for (std::size_t t = 0; t < simulation_.TesterBoardCount(); ++t) {
        platform::EnumeratedDisk disk;
        // Power boards take up numbers although they are not listed. With four drives and two
        // power boards the first tester board is disk 6.
        disk.diskNumber = static_cast<int>(first + t);
        disk.name = "simulated tester board " + std::to_string(t + 1);
        disk.busType = platform::StorageBusType::Usb;
        platform::UsbPlace usb;
        usb.vendorId = "1E5B";
        usb.productId = "0582";
        usb.serial = "TESTER" + std::to_string(t + 1);
        usb.portNumber = static_cast<std::uint32_t>(t + 1);
        usb.portPath = "2-" + std::to_string(t + 1);
        disk.usb = std::move(usb);
        disks.push_back(std::move(disk));
    }
    return disks;
}

}  // namespace simdrive
