#pragma once
// The Linux backend of DeviceIo: SCSI and ATA requests through SG_IO on /dev/sg*, NVMe commands
// through the NVMe admin and I/O pass-through of /dev/nvme*. The program's device names map as
// follows:
//   "\\.\PhysicalDriveN"  the N-th disk of ListLinuxDisks: an NVMe namespace reaches its
//                         controller /dev/nvmeX, a SCSI disk its generic device /dev/sgK;
//   "\\.\ScsiN:"          the NVMe controller /dev/nvmeN (the port an NVMe disk reports as its
//                         SCSI port number, so the port-path routes land on the same controller);
//   "\\.\X:"              not available: this host has no drive letters.
// Every system call goes through LinuxSystem, so tests stand in for the kernel.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"

namespace platform {

class LinuxSystem {
public:
    virtual ~LinuxSystem() = default;
    // A descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    // The ioctl's result (>= 0), or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    // Names in a directory, unsorted; empty when it cannot be read.
    virtual std::vector<std::string> ListDirectory(const std::string& path) = 0;
    // Target of a symbolic link.
    virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
    // At most maxBytes of a (sysfs) file.
    virtual std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) = 0;
};

std::shared_ptr<LinuxSystem> RealLinuxSystem();

// Disks in the order of their PhysicalDrive numbers: NVMe namespaces by controller and
// namespace number, then SCSI disks in kernel order (sda .. sdz, sdaa ..). Names as in /sys/block.
std::vector<std::string> ListLinuxDisks(LinuxSystem& system);

class LinuxDeviceBackend final : public DeviceBackend {
public:
    explicit LinuxDeviceBackend(std::shared_ptr<LinuxSystem> system = RealLinuxSystem());
    DeviceStatus Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) override;

private:
    std::shared_ptr<LinuxSystem> system_;
};

}  // namespace platform
