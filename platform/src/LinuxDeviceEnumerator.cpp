/*
 * Lists the host's numbered block devices with their bus type, port and physical place.
 * LinuxDiskNumbers supplies the numbers and names, udev is then asked about each name, and the
 * sysfs list of NVMe controllers ties an NVMe disk to its controller. FillUsb adds the hub and
 * port for a disk behind USB, while for other disks a PCI address is parsed where one is found.
 * Without a udev context the list is empty.
 */
#include "platform/LinuxDeviceEnumerator.h"

#include <libudev.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "platform/LinuxDeviceIo.h"
#include "platform/QemuFaults.h"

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

// udev returns null for an attribute or property that is missing, and a std::string must not be
// built from null.
std::string Text(const char* text) { return text ? text : ""; }

std::string UpperHex4(const char* text) {
    std::string value = Text(text).substr(0, 4);
    for (char& c : value)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return value;
}

std::optional<int> Decimal(std::string_view text) {
    // Nine digits are at most 999999999, which fits an int, so the loop below cannot overflow.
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

void FillUsb(udev_device* disk, EnumeratedDisk& out) {
    // libudev ties a parent to its child device, so this pointer and the hub's below are borrowed:
    // they are not put in a DevicePtr, and they are valid only while disk is.
    udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device");
    if (!usbDevice) return;
    UsbPlace place;
    place.vendorId = UpperHex4(udev_device_get_sysattr_value(usbDevice, "idVendor"));
    place.productId = UpperHex4(udev_device_get_sysattr_value(usbDevice, "idProduct"));
    place.serial = Text(udev_device_get_sysattr_value(usbDevice, "serial")).substr(0, 29);
    place.portPath = Text(udev_device_get_sysname(usbDevice));
    place.portNumber = UsbPortOfPath(place.portPath);
    // The search starts from the USB device itself and so finds the next one up, the hub it is
    // plugged into. Without one, the hub fields keep their defaults.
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
    // dddd:bb:dd.f, the domain of 4 to 8 digits (VMD domains lie above 0xFFFF)
    if (!IsPciAddress(name)) return std::nullopt;
    // Counting from the end makes the length of the domain irrelevant: "10000:03:02.1" leaves
    // "03:02.1", which gives bus 3, device 2, function 1.
    const std::string_view tail = name.substr(name.size() - 7);
    auto bus = Hex(tail.substr(0, 2));
    auto device = Hex(tail.substr(3, 2));
    auto function = Hex(tail.substr(6, 1));
    if (!bus || !device || !function) return std::nullopt;
    return PciLocation{*bus, *device, *function};
}

// The port is the last number of the path: "1-2" gives 2 and "1-2.4" gives 4, port 4 of the hub at
// "1-2". A root hub such as "usb1" has no dash and an interface such as "1-2:1.0" has a colon;
// both give 0, which callers read as no port.
std::uint32_t UsbPortOfPath(std::string_view path) {
    const auto dash = path.find('-');
    if (dash == std::string_view::npos || dash == 0 || path.find(':') != std::string_view::npos) return 0;
    const auto last = path.find_last_of("-.");
    auto port = Decimal(path.substr(last + 1));
    return port ? static_cast<std::uint32_t>(*port) : 0;
}

std::set<std::string> LinuxSystemDiskNames() { return ReadLinuxDiskUse(*RealLinuxSystem()).inUse; }

std::vector<EnumeratedDisk> LinuxDeviceEnumerator::EnumerateDisks() {
    std::vector<EnumeratedDisk> disks;
    if (QemuFault("no-port")) return disks;
    auto numbers = LinuxDiskNumbers::For(RealLinuxSystem());
    // Refreshing comes first so that the loop runs over the disks present now, under the numbers
    // that Open resolves later.
    const auto present = numbers->Refresh();
    UdevPtr context(udev_new());
    if (!context) return disks;
    // A disk the host uses in any way (its root or boot file system, swap, a mount, a volume on
    // it) is the system's: the scan never lists it, so no command is ever sent to it.
    const auto use = ReadLinuxDiskUse(*RealLinuxSystem());
    // Under native multipath a namespace's disk is named after its subsystem and hangs below it,
    // not below the controller: the controller is found through sysfs.
    const auto controllers = ListLinuxNvmeControllers(*RealLinuxSystem());
    for (const auto& [number, name] : present) {
        DevicePtr device(udev_device_new_from_subsystem_sysname(context.get(), "block", name.c_str()));
        // A disk can be unplugged between the refresh and this lookup; it is then left out of the
        // list.
        if (!device) continue;
        EnumeratedDisk disk;
        disk.diskNumber = number;
        disk.name = name;
        disk.systemDisk = use.InUse(name);
        const LinuxNvmeController* controller = LinuxNvmeControllerOf(controllers, name);
        disk.scsiPort = controller ? numbers->PortOfController(controller->number) : -1;
        const std::string bus = Text(udev_device_get_property_value(device.get(), "ID_BUS"));
        // The order matters: a controller match settles the type before ID_BUS is looked at, and a
        // disk that fits no earlier test counts as SCSI.
        if (controller) disk.busType = StorageBusType::Nvme;
        else if (bus == "usb") disk.busType = StorageBusType::Usb;
        else if (bus == "ata") disk.busType = StorageBusType::Sata;
        else if (name.rfind("vd", 0) == 0) disk.busType = StorageBusType::Unknown;
        else disk.busType = StorageBusType::Scsi;
        // This runs for disks of other bus types too, because a disk in a USB enclosure may report
        // "ata" in ID_BUS. Finding a USB parent then overrides the type chosen above.
        FillUsb(device.get(), disk);
        if (disk.usb) {
            // A USB disk's place is its hub port; the host controller's PCI function says nothing.
            disk.busType = StorageBusType::Usb;
        } else if (udev_device* pci = udev_device_get_parent_with_subsystem_devtype(device.get(), "pci", nullptr)) {
            disk.pciLocation = ParsePciSlotName(Text(udev_device_get_sysname(pci)));
        } else if (controller && !controller->address.empty()) {
            // Reached when udev shows no PCI parent, as for a multipath disk that hangs below its
            // subsystem.
            disk.pciLocation = ParsePciSlotName(controller->address);
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

}  // namespace platform
