#pragma once
// The Linux backend of DeviceIo: SCSI and ATA requests through SG_IO on /dev/sg*, NVMe commands
// through the NVMe pass-through of /dev/nvme* (admin commands on the controller, I/O commands on
// the namespace). The program's device names map as follows:
//   "\\.\PhysicalDriveN"  a disk of LinuxDiskNumbers: an NVMe namespace reaches its controller
//                         /dev/nvmeX, a SCSI disk its generic device /dev/sgK. Numbers stay put
//                         for the life of the process, and a disk the host uses is refused;
//   "\\.\ScsiN:"          the NVMe controller that first showed up as /dev/nvmeN (the port an
//                         NVMe disk reports as its SCSI port number, so the port-path routes
//                         land on the same controller), found again by its PCI address when a
//                         reset brings it back under another number;
//   "\\.\X:"              not available: this host has no drive letters.
// Every system call goes through LinuxSystem, so tests stand in for the kernel.
#include <memory>

#include "platform/DeviceIo.h"
#include "platform/LinuxDisks.h"
#include "platform/LinuxSystem.h"

namespace platform {

class LinuxDeviceBackend final : public DeviceBackend {
public:
    explicit LinuxDeviceBackend(std::shared_ptr<LinuxSystem> system = RealLinuxSystem());
    DeviceStatus Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) override;

private:
    // ioDisk: the namespace block device of the I/O commands; empty: the controller's namespace
    // with the lowest NSID.
    DeviceStatus OpenController(unsigned controller, const std::string& ioDisk, int port,
                                std::unique_ptr<DeviceHandle>& out);

    std::shared_ptr<LinuxSystem> system_;
    std::shared_ptr<LinuxDiskNumbers> numbers_;
};

}  // namespace platform
