/*
 * Builds a picture of the host's disks from sysfs and procfs text, reached through the LinuxSystem
 * passed in. Small parsers turn names, numbers and PCI addresses into values, and
 * ListLinuxNvmeControllers and ListLinuxDisks combine them into ordered lists. ReadLinuxDiskUse
 * follows mounts, swaps and volume holders down to whole disks, using name tables it builds once
 * per call. LinuxDiskNumbers sits on top: it gives a disk or controller a key tied to its place
 * where one can be read, keeps the keys in a table that Refresh extends, and resolves a number
 * back to the current kernel name.
 */
#include "platform/LinuxDisks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <tuple>

namespace platform {
namespace {

// Parses "<prefix><digits>" and nothing else.
std::optional<unsigned> NumberAfter(std::string_view text, std::string_view prefix) {
    // At least one and at most six digits may follow the prefix, so value stays at or below 999999
    // and cannot overflow. With prefix "nvme", "nvme12" gives 12, while "nvme" and "nvme1x" give
    // nothing.
    if (text.substr(0, prefix.size()) != prefix || text.size() == prefix.size() ||
        text.size() > prefix.size() + 6)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

bool IsLetterDisk(std::string_view name, std::string_view prefix) {
    // One to four lowercase letters must follow the prefix. A partition such as "sda1" fails on
    // its digit, so whole disks alone pass.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.substr(0, prefix.size()) != prefix)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= 'a' && c <= 'z'; });
}
bool IsScsiDisk(std::string_view name) { return IsLetterDisk(name, "sd"); }
bool IsVirtioDisk(std::string_view name) { return IsLetterDisk(name, "vd"); }

bool LetterDiskOrder(const std::string& a, const std::string& b) {
    // Shorter names come first because the kernel counts sdz, then sdaa; a plain string compare
    // would put "sdaa" before "sdb".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The views point into text, so the caller must keep that buffer alive while using them. A final
// newline adds no empty line, but blank lines in between are kept.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs of blanks count as one separator, so no field is empty. The views share the lifetime of the
// line's buffer.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Sysfs attributes end in a newline, which would spoil map lookups and number checks if it stayed.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What the block layer shows of the host's block devices: device numbers, the whole disk of each
// partition, device-mapper names.
struct BlockTables {
    std::map<std::string, std::string> diskOf;    // disk or partition name -> whole disk
    std::map<std::string, std::string> byNumber;  // "major:minor" -> name
    std::map<std::string, std::string> byDmName;  // device-mapper name -> "dm-N"

    // Reads the tables once; a device that appears later is not found in them.
    explicit BlockTables(LinuxSystem& system) {
        for (const auto& disk : system.ListDirectory("/sys/block")) {
            diskOf[disk] = disk;
            if (auto number = system.ReadFile("/sys/block/" + disk + "/dev", 32)) byNumber[Trimmed(*number)] = disk;
            if (auto dmName = system.ReadFile("/sys/block/" + disk + "/dm/name", 256)) byDmName[Trimmed(*dmName)] = disk;
            for (const auto& entry : system.ListDirectory("/sys/block/" + disk)) {
                // Partitions are subdirectories named after their disk, such as sda/sda1; entries
                // like "queue" fail the prefix test.
                if (entry.rfind(disk, 0) != 0 || entry == disk) continue;
                auto number = system.ReadFile("/sys/block/" + disk + "/" + entry + "/dev", 32);
                // An entry without a dev file has no device number, so it is not taken as a
                // partition.
                if (!number) continue;
                diskOf[entry] = disk;
                byNumber[Trimmed(*number)] = entry;
            }
        }
    }

    // The block device a mount or swap source names: "/dev/sda2", "/dev/mapper/vg-root",
    // "/dev/disk/by-uuid/..." (a link to one of them); empty for a source that is no device.
    std::string FromSource(LinuxSystem& system, std::string_view source) const {
        if (source.substr(0, 5) != "/dev/") return {};
        const std::string_view rest = source.substr(5);
        if (rest.substr(0, 7) == "mapper/") {
            // A mapper name that is not in the table falls through to the link lookup below.
            auto it = byDmName.find(std::string(rest.substr(7)));
            if (it != byDmName.end()) return it->second;
        }
        // Returns the partition's own name, not its disk, so that DisksUnder can also look at the
        // partition's lower layers.
        if (auto it = diskOf.find(std::string(rest)); it != diskOf.end()) return it->first;
        if (auto target = system.ReadLink(std::string(source))) {
            // The last part of the link target is enough: "../../sda2" becomes "sda2". It counts
            // if the tables know that name.
            const std::string name = BaseName(*target);
            if (diskOf.count(name)) return name;
        }
        return {};
    }

    // The whole disks below a block device: its own disk and, through the lower layers of a
    // device-mapper or md volume, every disk the volume is built on.
    void DisksUnder(LinuxSystem& system, const std::string& name, std::set<std::string>& out, int depth = 0) const {
        auto it = diskOf.find(name);
        // The depth limit bounds the recursion, and an unknown name adds nothing.
        if (it == diskOf.end() || depth > 16) return;
        const std::string& disk = it->second;
        // A disk already in the set ends this branch, which stops loops and repeated walks.
        // Volumes go into the set as well: for dm-0 built on sda2 the result is dm-0 and sda.
        if (!out.insert(disk).second) return;
        for (const auto& lower : system.ListDirectory("/sys/block/" + disk + "/slaves"))
            DisksUnder(system, lower, out, depth + 1);
        if (name != disk) {
            for (const auto& lower : system.ListDirectory("/sys/block/" + disk + "/" + name + "/slaves"))
                DisksUnder(system, lower, out, depth + 1);
        }
    }
};

bool IsSystemMountPoint(std::string_view point) {
    // The slash in "/boot/" lets "/boot/efi" match but not "/bootstrap".
    return point == "/" || point == "/boot" || point.substr(0, 6) == "/boot/";
}

}  // namespace

std::optional<LinuxNvmeDiskName> ParseLinuxNvmeDiskName(std::string_view name) {
    if (name.substr(0, 4) != "nvme") return std::nullopt;
    // The search starts at index 4 to pass the "n" of "nvme" itself. "nvme0n1" splits into "nvme0"
    // and "n1", giving 0 and 1. A partition "nvme0n1p2" fails on the "p", and "nvme0c0n1" fails on
    // the "c".
    auto n = name.find('n', 4);
    if (n == std::string_view::npos) return std::nullopt;
    auto controller = NumberAfter(name.substr(0, n), "nvme");
    auto nameSpace = NumberAfter(name.substr(n), "n");
    if (!controller || !nameSpace) return std::nullopt;
    return LinuxNvmeDiskName{*controller, *nameSpace};
}

// NVMe disks come first, ordered by controller and then namespace, followed by sd and vd disks in
// letter order. LinuxDiskNumbers hands new disks their numbers in this order.
std::vector<std::string> ListLinuxDisks(LinuxSystem& system) {
    std::vector<std::string> nvme, scsi, virtio;
    std::vector<std::pair<LinuxNvmeDiskName, std::string>> unplaced;
    for (auto& name : system.ListDirectory("/sys/block")) {
        if (auto parsed = ParseLinuxNvmeDiskName(name)) unplaced.emplace_back(*parsed, name);
        else if (IsScsiDisk(name)) scsi.push_back(name);
        else if (IsVirtioDisk(name)) virtio.push_back(name);
    }
    for (const auto& controller : ListLinuxNvmeControllers(system)) {
        for (const auto& n : controller.namespaces) {
            auto it = std::find_if(unplaced.begin(), unplaced.end(), [&](const auto& u) { return u.second == n.disk; });
            // A namespace that its controller lists but /sys/block does not is left out. Erasing
            // each match below also keeps a disk listed by two controllers from appearing twice.
            if (it == unplaced.end()) continue;
            nvme.push_back(n.disk);
            unplaced.erase(it);
        }
    }
    // A namespace no controller lists (torn down while we looked) keeps the order of its name.
    std::sort(unplaced.begin(), unplaced.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.controller, a.first.nameSpace) < std::tie(b.first.controller, b.first.nameSpace);
    });
    for (auto& entry : unplaced) nvme.push_back(entry.second);
    std::sort(scsi.begin(), scsi.end(), LetterDiskOrder);
    std::sort(virtio.begin(), virtio.end(), LetterDiskOrder);
    std::vector<std::string> disks = std::move(nvme);
    disks.insert(disks.end(), scsi.begin(), scsi.end());
    disks.insert(disks.end(), virtio.begin(), virtio.end());
    return disks;
}

// Zero stands for an NSID that is missing, malformed or out of range; callers treat it as unknown.
unsigned LinuxNvmeNamespaceId(LinuxSystem& system, const std::string& disk) {
    auto text = system.ReadFile("/sys/block/" + disk + "/nsid", 32);
    if (!text) return 0;
    const std::string value = Trimmed(*text);
    // std::stoul throws on text without a leading number, so the content is checked before the
    // conversion.
    if (value.empty() || value.size() > 10 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const unsigned long nsid = std::stoul(value);
    // 0 and 0xFFFFFFFF address no single namespace.
    return nsid == 0 || nsid >= 0xFFFFFFFFul ? 0 : static_cast<unsigned>(nsid);
}

// Accepts a domain of four to eight hex digits followed by the eight characters ":bb:dd.f". In
// "0000:01:00.0" the first colon is at 4 and the length is 12.
bool IsPciAddress(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 4 || colon > 8 || text.size() != colon + 8) return false;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t at = i > colon ? i - colon : 0;   // position within ":bb:dd.f"
        if (i == colon || at == 3) {
            if (text[i] != ':') return false;
        } else if (at == 6) {
            if (text[i] != '.') return false;
        } else if (!hex(text[i])) {
            return false;
        }
    }
    const char function = text.back();
    // The loop has already proved these two characters to be hex digits, which std::stoul needs. A
    // PCI device number has five bits and a function three, so "0000:01:1f.0" passes with device
    // 31 and "0000:01:20.0" fails with 32.
    const unsigned device = static_cast<unsigned>(std::stoul(std::string(text.substr(colon + 4, 2)), nullptr, 16));
    return function >= '0' && function <= '7' && device <= 31;
}

std::vector<std::string> PciAddressesIn(std::string_view path) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // Inserting at the front reverses the path, so the address nearest the device comes first:
        // "0000:00:01.0/0000:01:00.0" yields 0000:01:00.0, then 0000:00:01.0. Callers rely on
        // front() being the controller's own address. A root such as "pci0000:00" is no full
        // address and is skipped.
        if (IsPciAddress(part)) found.emplace(found.begin(), part);
        start = end + 1;
    }
    return found;
}

// Whatever enters the system set also enters inUse, so system is a subset of it.
LinuxDiskUse ReadLinuxDiskUse(LinuxSystem& system) {
    LinuxDiskUse use;
    const BlockTables tables(system);
    auto mark = [&](const std::string& name, bool isSystem) {
        // FromSource returns an empty name for sources such as tmpfs that are no block device.
        if (name.empty()) return;
        std::set<std::string> disks;
        tables.DisksUnder(system, name, disks);
        use.inUse.insert(disks.begin(), disks.end());
        if (isSystem) use.system.insert(disks.begin(), disks.end());
    };
    // mountinfo: "id parent major:minor root mount-point options [optional...] - type source ..."
    if (auto text = system.ReadFile("/proc/self/mountinfo", 4u << 20)) {
        for (auto line : Lines(*text)) {
            const auto fields = Fields(line);
            // The fixed fields must exist before begin() + 5 is formed, or the iterator would pass
            // the end.
            if (fields.size() < 5) continue;
            // The number of optional fields varies, so the type and source are found relative to
            // the hyphen. In "36 35 8:2 / /boot rw - ext4 /dev/sda2 rw" the hyphen is field 6 and
            // the source field 8.
            auto dash = std::find(fields.begin() + 5, fields.end(), std::string_view("-"));
            if (std::distance(dash, fields.end()) < 3) continue;
            const bool isSystem = IsSystemMountPoint(fields[4]);
            // Number and source are both tried because either can fail: btrfs mounts show an
            // anonymous device number, and a source may read "/dev/root", which need not exist as
            // a node.
            if (auto it = tables.byNumber.find(std::string(fields[2])); it != tables.byNumber.end())
                mark(it->second, isSystem);
            mark(tables.FromSource(system, *(dash + 2)), isSystem);
        }
    }
    if (auto text = system.ReadFile("/proc/swaps", 1u << 20)) {
        for (auto line : Lines(*text)) {
            const auto fields = Fields(line);
            // Swap counts as system use. The header line and swap files outside /dev yield an
            // empty name, which mark ignores.
            if (!fields.empty()) mark(tables.FromSource(system, fields[0]), true);
        }
    }
    // A volume built on a disk or on one of its partitions holds it even when nothing is mounted.
    for (const auto& [name, disk] : tables.diskOf) {
        const std::string holders =
            name == disk ? "/sys/block/" + disk + "/holders" : "/sys/block/" + disk + "/" + name + "/holders";
        // This marks the disk as in use but not as a system disk, since a holder alone does not
        // tell what the volume is for.
        if (!system.ListDirectory(holders).empty()) use.inUse.insert(disk);
    }
    return use;
}

bool BlockDeviceClaimed(LinuxSystem& system, const std::string& name) {
    // On a block device, O_EXCL without O_CREAT makes the kernel refuse the open while a mount or
    // volume holds the device exclusively.
    const int fd = system.Open("/dev/" + name, O_RDONLY | O_EXCL | O_NONBLOCK);
    if (fd >= 0) {
        // Closing gives the exclusive claim back, so the answer describes the moment of the probe
        // and reserves nothing.
        system.Close(fd);
        return false;
    }
    // A node that is not there holds nothing; one the probe may not open cannot be shown free,
    // and only a disk known to be free is ever offered.
    return fd != -ENOENT && fd != -ENXIO && fd != -ENODEV;
}

std::vector<LinuxNvmeController> ListLinuxNvmeControllers(LinuxSystem& system) {
    std::vector<LinuxNvmeController> controllers;
    for (const auto& entry : system.ListDirectory("/sys/class/nvme")) {
        auto number = NumberAfter(entry, "nvme");
        if (!number) continue;
        LinuxNvmeController controller;
        controller.number = *number;
        const std::string base = "/sys/class/nvme/" + entry;
        if (auto link = system.ReadLink(base + "/device")) controller.pciPath = PciAddressesIn(*link);
        // The address attribute is the second choice when the link shows no PCI address. A
        // controller that is not on PCI can hold other text there, so it is checked too; if both
        // fail, pciPath stays empty.
        if (controller.pciPath.empty()) {
            if (auto address = system.ReadFile(base + "/address", 64); address && IsPciAddress(Trimmed(*address)))
                controller.pciPath.push_back(Trimmed(*address));
        }
        if (!controller.pciPath.empty()) controller.address = controller.pciPath.front();
        std::vector<std::string> disks;
        for (const auto& child : system.ListDirectory(base)) {
            // "nvme0n1", or "nvme0c0n1" under native multipath, whose block device is "nvme0n1".
            if (auto disk = ParseLinuxNvmeDiskName(child)) {
                disks.push_back(child);
                continue;
            }
            const auto c = child.find('c', 4);
            const auto n = child.find('n', 4);
            if (child.rfind("nvme", 0) == 0 && c != std::string::npos && n != std::string::npos && c < n) {
                // Cuts the part from "c" up to "n": in "nvme0c0n1" they stand at 5 and 7, so
                // "nvme0" and "n1" join to "nvme0n1". The parse that follows rejects leftovers
                // such as a partition suffix.
                const std::string head = child.substr(0, c) + child.substr(n);
                if (ParseLinuxNvmeDiskName(head)) disks.push_back(head);
            }
        }
        for (auto& disk : disks) {
            // The NSID must be read before the next line moves the name away.
            const unsigned nsid = LinuxNvmeNamespaceId(system, disk);
            controller.namespaces.push_back({std::move(disk), nsid});
        }
        std::sort(controller.namespaces.begin(), controller.namespaces.end(), [](const auto& a, const auto& b) {
            const auto pa = ParseLinuxNvmeDiskName(a.disk), pb = ParseLinuxNvmeDiskName(b.disk);
            // False sorts before true, so namespaces with an unknown NSID go last and are ordered
            // by name numbers. Dereferencing pa and pb relies on every name in disks having passed
            // ParseLinuxNvmeDiskName.
            return std::tuple(a.nsid == 0, a.nsid, pa->controller, pa->nameSpace) <
                   std::tuple(b.nsid == 0, b.nsid, pb->controller, pb->nameSpace);
        });
        controllers.push_back(std::move(controller));
    }
    std::sort(controllers.begin(), controllers.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return controllers;
}

std::vector<std::string> LinuxNvmeController::Disks() const {
    std::vector<std::string> disks;
    for (const auto& n : namespaces) disks.push_back(n.disk);
    return disks;
}

// The pointer refers into namespaces and becomes invalid when that vector changes or the
// controller goes away; null means the disk is not listed.
const LinuxNvmeNamespace* LinuxNvmeController::Find(const std::string& disk) const {
    auto it = std::find_if(namespaces.begin(), namespaces.end(), [&](const auto& n) { return n.disk == disk; });
    return it == namespaces.end() ? nullptr : &*it;
}

// Returns the first match, as a pointer into the caller's vector, which must outlive it.
const LinuxNvmeController* LinuxNvmeControllerOf(const std::vector<LinuxNvmeController>& controllers,
                                                 const std::string& disk) {
    for (const auto& controller : controllers) {
        if (controller.Find(disk)) return &controller;
    }
    return nullptr;
}

// The table starts empty but not null, so the first Refresh has something to copy.
LinuxDiskNumbers::LinuxDiskNumbers(std::shared_ptr<LinuxSystem> system)
    : system_(std::move(system)), table_(std::make_shared<const Table>()) {}

// Callers passing the real system share one instance, and with it one numbering. Another system
// gets a fresh instance that numbers from zero.
std::shared_ptr<LinuxDiskNumbers> LinuxDiskNumbers::For(const std::shared_ptr<LinuxSystem>& system) {
    if (system == RealLinuxSystem()) {
        static auto host = std::make_shared<LinuxDiskNumbers>(system);
        return host;
    }
    return std::make_shared<LinuxDiskNumbers>(system);
}

// Tries the same sources in the same order as ListLinuxNvmeControllers. The last resort is the
// kernel name, which does not survive a renumbering.
std::string LinuxDiskNumbers::ControllerKey(unsigned controller) {
    const std::string base = "/sys/class/nvme/nvme" + std::to_string(controller);
    if (auto link = system_->ReadLink(base + "/device")) {
        auto path = PciAddressesIn(*link);
        if (!path.empty()) return path.front();
    }
    if (auto address = system_->ReadFile(base + "/address", 64); address && IsPciAddress(Trimmed(*address)))
        return Trimmed(*address);
    return "nvme" + std::to_string(controller);
}

// An NVMe namespace is known by its controller's place and its NSID: the kernel's name for it
// changes with every attach, rebind and reset, the NSID does not.
std::string LinuxDiskNumbers::DiskKey(const std::vector<LinuxNvmeController>& controllers, const std::string& name) {
    if (ParseLinuxNvmeDiskName(name)) {
        const LinuxNvmeController* controller = LinuxNvmeControllerOf(controllers, name);
        const LinuxNvmeNamespace* found = controller ? controller->Find(name) : nullptr;
        // The result looks like "nvme 0000:01:00.0 nsid 1". With an NSID of 0 the namespace cannot
        // be told apart this way, so it falls back to the block key.
        if (found && found->nsid != 0) return "nvme " + ControllerKey(controller->number) + " nsid " + std::to_string(found->nsid);
    }
    if (auto link = system_->ReadLink("/sys/block/" + name)) return "block " + *link;
    return "block " + name;
}

std::vector<std::pair<std::string, std::string>> LinuxDiskNumbers::PresentDiskKeys() {
    const auto controllers = ListLinuxNvmeControllers(*system_);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& name : ListLinuxDisks(*system_)) keys.emplace_back(name, DiskKey(controllers, name));
    return keys;
}

// Copies the current table, appends new keys and publishes the copy, so a holder of the old table
// sees no change. Keys are not removed here: if disks 0 and 1 are known and 1 is replaced by a new
// one, the new disk gets 2 and the old one gets 1 again on its return.
std::vector<LinuxDiskNumbers::Disk> LinuxDiskNumbers::Refresh() {
    // Without the lock, two refreshes could start from the same table and the later store would
    // drop the other's new numbers.
    std::lock_guard guard(refreshLock_);
    auto table = std::make_shared<Table>(*Snapshot());
    std::vector<Disk> present;
    for (const auto& [name, key] : PresentDiskKeys()) {
        auto it = std::find(table->diskKeys.begin(), table->diskKeys.end(), key);
        // The insertion may reallocate the vector, so the iterator is replaced by the one insert
        // returns.
        if (it == table->diskKeys.end()) it = table->diskKeys.insert(table->diskKeys.end(), key);
        present.push_back({static_cast<int>(it - table->diskKeys.begin()), name});
    }
    for (const auto& entry : system_->ListDirectory("/sys/class/nvme")) {
        auto number = NumberAfter(entry, "nvme");
        if (!number) continue;
        const std::string key = ControllerKey(*number);
        const bool known = std::any_of(table->portKeys.begin(), table->portKeys.end(),
                                       [&](const auto& port) { return port.second == key; });
        if (known) continue;
        // A controller's first number is its port, unless another controller had it before.
        int port = static_cast<int>(std::min(*number, 254u));
        while (table->portKeys.count(port) && port < 254) ++port;
        // If nvme0 is new and port 0 belongs to another key, it takes port 1. When the search
        // reaches 254 and that is taken too, the controller gets no port.
        if (!table->portKeys.count(port)) table->portKeys[port] = key;
    }
    // The release order makes the filled table visible before the pointer to it.
    table_.store(std::move(table), std::memory_order_release);
    std::sort(present.begin(), present.end(), [](const Disk& a, const Disk& b) { return a.number < b.number; });
    return present;
}

std::optional<std::string> LinuxDiskNumbers::Resolve(int number) {
    if (number < 0) return std::nullopt;
    auto table = Snapshot();
    // An unknown number may belong to a disk that arrived since the last refresh, so one refresh
    // is made before giving up.
    if (static_cast<std::size_t>(number) >= table->diskKeys.size()) {
        Refresh();
        table = Snapshot();
        if (static_cast<std::size_t>(number) >= table->diskKeys.size()) return std::nullopt;
    }
    const std::string& key = table->diskKeys[static_cast<std::size_t>(number)];
    // Names are read again on each call because the kernel may have moved them. A known disk that
    // is now absent gives nothing.
    for (const auto& [name, present] : PresentDiskKeys()) {
        if (present == key) return name;
    }
    return std::nullopt;
}

std::optional<unsigned> LinuxDiskNumbers::ResolvePort(int port) {
    auto table = Snapshot();
    auto it = table->portKeys.find(port);
    if (it == table->portKeys.end()) {
        Refresh();
        table = Snapshot();
        // The old iterator belongs to the replaced table, so the lookup is repeated in the new
        // one.
        it = table->portKeys.find(port);
        if (it == table->portKeys.end()) return std::nullopt;
    }
    for (const auto& entry : system_->ListDirectory("/sys/class/nvme")) {
        auto number = NumberAfter(entry, "nvme");
        // Compares keys as they are now, so the result is the controller's present number, which
        // can differ from its port.
        if (number && ControllerKey(*number) == it->second) return *number;
    }
    return std::nullopt;
}

int LinuxDiskNumbers::PortOfController(unsigned controller) {
    const std::string key = ControllerKey(controller);
    // The second pass runs after a refresh; -1 means the controller still has no port, as when the
    // range is full.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto table = Snapshot();
        for (const auto& [port, portKey] : table->portKeys) {
            if (portKey == key) return port;
        }
        if (attempt == 0) Refresh();
    }
    return -1;
}
}  // namespace platform
