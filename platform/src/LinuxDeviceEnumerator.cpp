#include "platform/LinuxDeviceEnumerator.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "platform/LinuxDeviceIo.h"

namespace platform {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

std::string Text(const char* text) { return text ? text : ""; }

std::string UpperHex4(const char* text) {
    std::string value = Text(text).substr(0, 4);
    for (char& c : value)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return value;
}

std::optional<int> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> Hex(std::string_view text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    int value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// The disks (whole-disk block devices) that hold "/": the root file system's device, its
// parent disk when it is a partition, and the disks under a device-mapper or md layer.
std::set<std::string> SystemDiskNamesOf(udev* context) {
    std::set<std::string> names;
    struct stat root{};
    if (::stat("/", &root) != 0) return names;
    std::vector<dev_t> pending{root.st_dev};
    for (int guard = 0; !pending.empty() && guard < 64; ++guard) {
        const dev_t number = pending.back();
        pending.pop_back();
        DevicePtr device(udev_device_new_from_devnum(context, 'b', number));
        if (!device) continue;
        udev_device* disk = device.get();
        if (Text(udev_device_get_devtype(disk)) == "partition") disk = udev_device_get_parent(disk);
        if (!disk) continue;
        names.insert(Text(udev_device_get_sysname(disk)));
        // Layers below: /sys/block/<disk>/slaves/<name>.
        const std::string slaves = Text(udev_device_get_syspath(disk)) + "/slaves";
        auto list = RealLinuxSystem()->ListDirectory(slaves);
        for (const auto& slave : list) {
            DevicePtr lower(udev_device_new_from_subsystem_sysname(context, "block", slave.c_str()));
            if (lower) pending.push_back(udev_device_get_devnum(lower.get()));
        }
    }
    return names;
}

void FillUsb(udev_device* disk, EnumeratedDisk& out) {
    udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device");
    if (!usbDevice) return;
    UsbPlace place;
    place.vendorId = UpperHex4(udev_device_get_sysattr_value(usbDevice, "idVendor"));
    place.productId = UpperHex4(udev_device_get_sysattr_value(usbDevice, "idProduct"));
    place.serial = Text(udev_device_get_sysattr_value(usbDevice, "serial")).substr(0, 29);
    place.portPath = Text(udev_device_get_sysname(usbDevice));
    place.portNumber = UsbPortOfPath(place.portPath);
    if (udev_device* hub = udev_device_get_parent_with_subsystem_devtype(usbDevice, "usb", "usb_device")) {
        place.hubVendorId = UpperHex4(udev_device_get_sysattr_value(hub, "idVendor"));
        place.hubProductId = UpperHex4(udev_device_get_sysattr_value(hub, "idProduct"));
        place.hubPortCount = static_cast<std::uint32_t>(Decimal(Text(udev_device_get_sysattr_value(hub, "maxchild"))).value_or(0));
        // A root hub ("usbN") stands for hub 0; other hubs by their device number on the bus.
        if (UsbPortOfPath(Text(udev_device_get_sysname(hub))) != 0)
            place.hubNumber = static_cast<std::uint32_t>(Decimal(Text(udev_device_get_sysattr_value(hub, "devnum"))).value_or(0));
    }
    out.usb = std::move(place);
}

}  // namespace

std::optional<PciLocation> ParsePciSlotName(std::string_view name) {
    // dddd:bb:dd.f
    if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.') return std::nullopt;
    auto bus = Hex(name.substr(5, 2));
    auto device = Hex(name.substr(8, 2));
    auto function = Hex(name.substr(11, 1));
    if (!Hex(name.substr(0, 4)) || !bus || !device || !function || *device > 31 || *function > 7) return std::nullopt;
    return PciLocation{*bus, *device, *function};
}

std::uint32_t UsbPortOfPath(std::string_view path) {
    const auto dash = path.find('-');
    if (dash == std::string_view::npos || dash == 0 || path.find(':') != std::string_view::npos) return 0;
    const auto last = path.find_last_of("-.");
    auto port = Decimal(path.substr(last + 1));
    return port ? static_cast<std::uint32_t>(*port) : 0;
}

int NvmeControllerOfDisk(std::string_view name) {
    if (name.substr(0, 4) != "nvme") return -1;
    std::size_t end = 4;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == 4 || end >= name.size() || (name[end] != 'n' && name[end] != 'c')) return -1;
    return Decimal(name.substr(4, end - 4)).value_or(-1);
}

std::set<std::string> LinuxSystemDiskNames() {
    UdevPtr context(udev_new());
    return context ? SystemDiskNamesOf(context.get()) : std::set<std::string>{};
}

std::vector<EnumeratedDisk> LinuxDeviceEnumerator::EnumerateDisks() {
    std::vector<EnumeratedDisk> disks;
    const auto numbering = ListLinuxDisks(*RealLinuxSystem());
    UdevPtr context(udev_new());
    if (!context) return disks;
    const auto systemNames = SystemDiskNamesOf(context.get());
    for (std::size_t number = 0; number < numbering.size(); ++number) {
        const std::string& name = numbering[number];
        DevicePtr device(udev_device_new_from_subsystem_sysname(context.get(), "block", name.c_str()));
        if (!device) continue;
        EnumeratedDisk disk;
        disk.diskNumber = static_cast<int>(number);
        disk.name = name;
        disk.systemDisk = systemNames.count(name) != 0;
        disk.scsiPort = NvmeControllerOfDisk(name);
        const std::string bus = Text(udev_device_get_property_value(device.get(), "ID_BUS"));
        if (disk.scsiPort >= 0) disk.busType = StorageBusType::Nvme;
        else if (bus == "usb") disk.busType = StorageBusType::Usb;
        else if (bus == "ata") disk.busType = StorageBusType::Sata;
        else disk.busType = StorageBusType::Scsi;
        FillUsb(device.get(), disk);
        if (disk.usb) {
            // A USB disk's place is its hub port; the host controller's PCI function says nothing.
            disk.busType = StorageBusType::Usb;
        } else if (udev_device* pci = udev_device_get_parent_with_subsystem_devtype(device.get(), "pci", nullptr)) {
            disk.pciLocation = ParsePciSlotName(Text(udev_device_get_sysname(pci)));
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

}  // namespace platform
