#include "AspiLib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "DeviceProbe.h"
#include "NvmeRoutes.h"

namespace fabtool {
namespace {

template <std::size_t N>
void CopyText(char (&out)[N], std::string_view text) {
    std::memset(out, 0, N);
    std::memcpy(out, text.data(), std::min(text.size(), N - 1));
}

// Probes one candidate on a fresh slot with the scan's time-out; the slot is kept when the
// probe classified the device.
struct Slot {
    std::shared_ptr<StorageDevice> device = std::make_shared<StorageDevice>();
    explicit Slot(std::uint32_t timeoutSeconds) {
        if (timeoutSeconds) device->SetTimeout(timeoutSeconds);
    }
    void Keep(std::vector<std::shared_ptr<StorageDevice>>& list, std::uint32_t timeoutSeconds) {
        if (timeoutSeconds) device->SetTimeout(0);   // back to the default for commands
        list.push_back(std::move(device));
    }
};

// The serial a bridge keeps on its page 7 (bytes 13..42), for a USB disk the host names none.
std::string ReadBridgeSerial(StorageDevice& device) {
    if (!(device.GetKindFlags() & kKindBridgeBuffer)) return {};
    std::array<std::uint8_t, 512> page{};
    if (!ReadBridgePage(device, 7, page)) return {};
    std::string serial(reinterpret_cast<const char*>(page.data() + 13), 29);
    return serial.substr(0, serial.find('\0'));
}

}  // namespace

std::uint32_t PciLocationValue(const platform::PciLocation& l) {
    return static_cast<std::uint32_t>(l.bus) << 16 | (static_cast<std::uint32_t>(l.device) << 3 & 0xF8) |
           static_cast<std::uint32_t>(l.function & 7);
}

UsbLocationRecord UsbLocationOf(const platform::UsbPlace& place, std::uint32_t knownHubOrdinal) {
    UsbLocationRecord record;
    CopyText(record.vendorId, place.vendorId);
    CopyText(record.productId, place.productId);
    CopyText(record.serial, place.serial);
    CopyText(record.hubVendorId, place.hubVendorId);
    CopyText(record.hubProductId, place.hubProductId);
    record.portNumber = place.portNumber;
    record.hubPortCount = place.hubPortCount;
    record.hubNumber = place.hubNumber;
    record.knownHub = knownHubOrdinal != 0 ? 1 : 0;
    record.hubOrdinal = knownHubOrdinal;
    return record;
}

std::shared_ptr<StorageDevice> AspiLib::GetListedDevice(int index) const {
    if (index < 0 || index >= GetDeviceCount()) return nullptr;
    return devices_[static_cast<std::size_t>(index)];
}

// The list lets go of its devices; one a controller object or a running command still holds
// lives on untouched (it is closed between commands anyway).
void AspiLib::ClearDevices() { devices_.clear(); }

void AspiLib::ScanDevices(std::uint32_t flags, std::uint32_t timeoutSeconds) {
    auto enumerator = platform::CurrentDeviceEnumerator();
    std::vector<platform::EnumeratedDisk> disks = enumerator->EnumerateDisks();
    std::erase_if(disks, [](const auto& d) { return d.diskNumber < 0 || d.diskNumber >= kMaxDevices; });
    std::sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) { return a.diskNumber < b.diskNumber; });

    // What the host knows of each disk, and the known hubs in the order their disks come.
    std::vector<std::shared_ptr<StorageDevice>> list;
    std::set<int> systemPorts;
    std::map<std::uint32_t, std::uint32_t> knownHubOrdinals;
    systemDisk_ = -1;
    for (const auto& disk : disks) {
        if (disk.systemDisk) {
            if (systemDisk_ < 0) systemDisk_ = disk.diskNumber;
            if (disk.scsiPort >= 0) systemPorts.insert(disk.scsiPort);
        }
        if (disk.usb && platform::IsKnownHubChip(disk.usb->hubVendorId, disk.usb->hubProductId) &&
            !knownHubOrdinals.count(disk.usb->hubNumber)) {
            const auto ordinal = static_cast<std::uint32_t>(knownHubOrdinals.size() + 1);
            knownHubOrdinals[disk.usb->hubNumber] = ordinal;
        }
    }
    auto describe = [&](StorageDevice& device, const platform::EnumeratedDisk& disk, std::size_t interfaceIndex) {
        device.SetInterfaceIndex(static_cast<int>(interfaceIndex + 1));
        device.SetDriveLetterMask(disk.driveLetters);
        device.SetLocationId(disk.pciLocation ? PciLocationValue(*disk.pciLocation) : 0);
        if (!disk.usb) return;
        platform::UsbPlace place = *disk.usb;
        if (place.serial.empty()) place.serial = ReadBridgeSerial(device);
        const auto hub = knownHubOrdinals.find(place.hubNumber);
        const bool known = platform::IsKnownHubChip(place.hubVendorId, place.hubProductId);
        device.SetUsbLocation(UsbLocationOf(place, known && hub != knownHubOrdinals.end() ? hub->second : 0));
    };

    // Volume pass: a disk reachable by a drive letter is probed through its first letter.
    std::set<int> listedDisks;
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const std::uint32_t bit = 1u << (letter - 'a');
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const auto& disk = disks[i];
            if (!(disk.driveLetters & bit) || disk.systemDisk || listedDisks.count(disk.diskNumber)) continue;
            if (list.size() >= kMaxDevices) break;
            Slot slot(timeoutSeconds);
            int number = -1;
            if (!ProbeVolume(*slot.device, static_cast<char>(letter - 'a' + 'A'), number, flags) || number != disk.diskNumber)
                continue;
            describe(*slot.device, disk, i);
            listedDisks.insert(disk.diskNumber);
            slot.Keep(list, timeoutSeconds);
        }
    }

    // Physical-drive pass over every other disk the host reported.
    for (std::size_t i = 0; i < disks.size() && list.size() < kMaxDevices; ++i) {
        const auto& disk = disks[i];
        if (disk.systemDisk || listedDisks.count(disk.diskNumber)) continue;
        Slot slot(timeoutSeconds);
        if (!ProbePhysicalDrive(*slot.device, disk.diskNumber, flags)) continue;
        describe(*slot.device, disk, i);
        listedDisks.insert(disk.diskNumber);
        slot.Keep(list, timeoutSeconds);
    }

    // SCSI-port sweep: ports no listed device (and not the system disk) already stands on.
    if (flags & kScanMiniport) {
        std::set<std::uint32_t> usedPorts(systemPorts.begin(), systemPorts.end());
        for (const auto& device : list) usedPorts.insert(device->GetPortNumber());
        for (int port = 0; port < 255 && list.size() < kMaxDevices; ++port) {
            if (usedPorts.count(static_cast<std::uint32_t>(port))) continue;
            Slot slot(timeoutSeconds);
            if (!ProbeScsiPort(*slot.device, port, flags)) continue;
            slot.device->SetScsiAddressIfUnset(static_cast<std::uint32_t>(port), static_cast<std::uint32_t>(list.size()), 0);
            slot.Keep(list, timeoutSeconds);
        }
    }

    ClearDevices();
    devices_ = std::move(list);
    ++generation_;
}

}  // namespace fabtool
