#pragma once
// The host's disks as Linux shows them: their names and numbering, the NVMe controllers with
// their PCI places, and which disks the host itself uses.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LinuxSystem.h"

namespace platform {

// A namespace block device "nvme<c>n<n>" (partitions and multipath "c" nodes are not disks).
struct LinuxNvmeDiskName {
    unsigned controller = 0;
    unsigned nameSpace = 0;
};
std::optional<LinuxNvmeDiskName> ParseLinuxNvmeDiskName(std::string_view name);

// Disks in the order a first scan numbers them: NVMe namespaces by controller number and NSID,
// then SCSI disks in kernel order (sda .. sdz, sdaa ..), then virtio disks. Names as in
// /sys/block.
std::vector<std::string> ListLinuxDisks(LinuxSystem& system);

// The NSID of an NVMe namespace block device as the kernel shows it (sysfs "nsid"); 0 when it
// does not say. The "n<Y>" of the name is the kernel's instance number, not the NSID: the first
// namespace of a controller whose NSIDs begin at 2 is still "n1".
unsigned LinuxNvmeNamespaceId(LinuxSystem& system, const std::string& disk);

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
// name (ZFS). The probe opens read-only and closes at once; a node it may not open (a sandbox,
// missing rights) counts as held.
bool BlockDeviceClaimed(LinuxSystem& system, const std::string& name);

// The NVMe controllers present now: number, PCI function, and their namespaces' block devices.
struct LinuxNvmeNamespace {
    std::string disk;    // block device name, "nvme0n1"
    unsigned nsid = 0;   // 0: the kernel does not say
};
struct LinuxNvmeController {
    unsigned number = 0;
    std::string address;                    // PCI function; empty when not on PCI
    std::vector<std::string> pciPath;       // the function and the bridges above it, nearest first
    std::vector<LinuxNvmeNamespace> namespaces;   // lowest NSID first, unknown NSIDs last
    std::vector<std::string> Disks() const;
    const LinuxNvmeNamespace* Find(const std::string& disk) const;
};
// Each controller's namespaces come from its own sysfs node, so a namespace under native
// multipath (block device "nvme<subsystem>n<Y>", path node "nvme<S>c<controller>n<Y>") is found
// under the controller that carries it, not under the number its name begins with.
std::vector<LinuxNvmeController> ListLinuxNvmeControllers(LinuxSystem& system);
// The controller that carries a namespace block device (the lowest-numbered one when several
// paths lead to it); nullptr when none does.
const LinuxNvmeController* LinuxNvmeControllerOf(const std::vector<LinuxNvmeController>& controllers,
                                                 const std::string& disk);

// PhysicalDrive and SCSI-port numbers that stay put for the life of the process. A disk keeps
// the number it was first given while it is present and after it vanished (a drive gone for its
// own reset comes back under it); no other disk ever takes it. A disk is known by its identity
// (an NVMe namespace by its controller's PCI function and NSID, another disk by its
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
    // The disks present now with their keys, in ListLinuxDisks order.
    std::vector<std::pair<std::string, std::string>> PresentDiskKeys();
    std::string DiskKey(const std::vector<LinuxNvmeController>& controllers, const std::string& name);
    std::string ControllerKey(unsigned controller);
    std::shared_ptr<const Table> Snapshot() const { return table_.load(std::memory_order_acquire); }

    std::shared_ptr<LinuxSystem> system_;
    std::mutex refreshLock_;   // only while the numbering grows
    std::atomic<std::shared_ptr<const Table>> table_;
};

}  // namespace platform
