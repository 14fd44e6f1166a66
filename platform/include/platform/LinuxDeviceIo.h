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
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
    // Writes text to an existing (sysfs control) file: 0 or -errno.
    virtual int WriteFile(const std::string& path, std::string_view text) = 0;
};

// The kernel's files (sysfs, procfs, /dev) and its calls, every absolute path taken below root.
// The default root is the host's own; tests point it at a temporary tree and override the
// device calls.
class HostLinuxSystem : public LinuxSystem {
public:
    explicit HostLinuxSystem(std::filesystem::path root = "/");
    int Open(const std::string& path, int flags) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    std::vector<std::string> ListDirectory(const std::string& path) override;
    std::optional<std::string> ReadLink(const std::string& path) override;
    std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override;
    int WriteFile(const std::string& path, std::string_view text) override;

protected:
    std::string Under(const std::string& path) const;

private:
    std::string root_;   // without a trailing '/'; empty for the host's own root
};

std::shared_ptr<LinuxSystem> RealLinuxSystem();

// Disks in the order a first scan numbers them: NVMe namespaces by controller and namespace
// number, then SCSI disks in kernel order (sda .. sdz, sdaa ..), then virtio disks. Names as in
// /sys/block.
std::vector<std::string> ListLinuxDisks(LinuxSystem& system);

// "dddd:bb:dd.f", the domain 4 to 8 hex digits (VMD domains lie above 0xFFFF).
bool IsPciAddress(std::string_view text);
// The PCI functions a sysfs device path passes through, nearest to the device first.
std::vector<std::string> PciAddressesIn(std::string_view path);

// The host's own use of its disks: which whole disks (names as in /sys/block) carry something
// mounted, swap, or a volume built on them (LVM, RAID, crypt), followed down through partitions
// and device-mapper or md layers. Mount sources come from /proc/self/mountinfo, by device number
// and by source path, so btrfs and other roots without a plain device number are found too.
struct LinuxDiskUse {
    std::set<std::string> inUse;
    std::set<std::string> system;   // of those, the disks holding "/", "/boot" or swap
    bool InUse(const std::string& disk) const { return inUse.count(disk) != 0; }
};
LinuxDiskUse ReadLinuxDiskUse(LinuxSystem& system);

// Whether someone holds the block device /dev/<name> exclusively (a mount, swap, a volume, a
// pool member): the kernel's own answer, which also covers file systems the tables above do not
// name (ZFS). The probe opens read-only and closes at once.
bool BlockDeviceClaimed(LinuxSystem& system, const std::string& name);

// The NVMe controllers present now: number, PCI function, and their namespaces' block devices.
struct LinuxNvmeController {
    unsigned number = 0;
    std::string address;                    // PCI function; empty when not on PCI
    std::vector<std::string> pciPath;       // the function and the bridges above it, nearest first
    std::vector<std::string> namespaces;    // block device names, "nvme0n1"
};
std::vector<LinuxNvmeController> ListLinuxNvmeControllers(LinuxSystem& system);

// PhysicalDrive and SCSI-port numbers that stay put for the life of the process. A disk keeps
// the number it was first given while it is present and after it vanished (a drive gone for its
// own reset comes back under it); no other disk ever takes it. A disk is known by its identity
// (an NVMe namespace by its controller's PCI function and namespace id, another disk by its
// place in sysfs), so a controller that returns under a new kernel number is found again.
// Lookups on the command path take no lock: they read an immutable snapshot.
class LinuxDiskNumbers {
public:
    explicit LinuxDiskNumbers(std::shared_ptr<LinuxSystem> system);

    struct Disk {
        int number = -1;
        std::string name;   // the kernel's current name
    };
    // The disks present now, by number; disks seen for the first time get the next numbers.
    std::vector<Disk> Refresh();
    // The current kernel name of disk number n; nullopt when it is not present now.
    std::optional<std::string> Resolve(int number);
    // The current controller number behind SCSI port n; nullopt when it is not present now.
    std::optional<unsigned> ResolvePort(int port);
    // The SCSI port of controller number c (as present now), -1 when it has none.
    int PortOfController(unsigned controller);

    // The process-wide numbering of the host; a private one for any other system.
    static std::shared_ptr<LinuxDiskNumbers> For(const std::shared_ptr<LinuxSystem>& system);

private:
    struct Table {
        std::vector<std::string> diskKeys;        // index = number
        std::map<int, std::string> portKeys;      // port -> controller PCI function
    };
    std::string DiskKey(const std::string& name);
    std::string ControllerKey(unsigned controller);
    std::shared_ptr<const Table> Snapshot() const { return table_.load(std::memory_order_acquire); }

    std::shared_ptr<LinuxSystem> system_;
    std::mutex refreshLock_;   // only while the numbering grows
    std::atomic<std::shared_ptr<const Table>> table_;
};

class LinuxDeviceBackend final : public DeviceBackend {
public:
    explicit LinuxDeviceBackend(std::shared_ptr<LinuxSystem> system = RealLinuxSystem());
    DeviceStatus Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) override;

private:
    DeviceStatus OpenController(unsigned controller, unsigned nameSpace, int port,
                                std::unique_ptr<DeviceHandle>& out);

    std::shared_ptr<LinuxSystem> system_;
    std::shared_ptr<LinuxDiskNumbers> numbers_;
};

}  // namespace platform
