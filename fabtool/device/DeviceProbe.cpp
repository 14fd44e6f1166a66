/*
 * Finds out which transports a device answers on and records them as kind flags on the
 * StorageDevice. The usual pattern is a trial: set the candidate flag, send a command, and take
 * the flag back when it fails. The volume and physical-drive probes first read the bus type, which
 * decides the trials worth making, then try NVMe, run the INQUIRY tests on USB devices and end in
 * FinishProbe, which rejects a device no trial recognised. Each probe needs a device whose kind
 * flags are still 0, and works through the flags, handle and address kept on it.
 */
#include "DeviceProbe.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "NvmeRoutes.h"
#include "platform/Clock.h"

namespace fabtool {
namespace {

using platform::StorageBusType;

// A text that would run past the end of the bytes counts as no match, and the bytes need no
// terminator.
bool Matches(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return at + length <= bytes.size() && std::memcmp(bytes.data() + at, text, length) == 0;
}

bool IsAtaBus(StorageBusType bus) {
    return bus == StorageBusType::Ata || bus == StorageBusType::Sata || bus == StorageBusType::Raid;
}

// Cuts at the first zero byte; without one the whole field is kept, padding spaces included.
std::string Text(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// ATA strings keep two characters per 16-bit word, high one first.
std::string SwappedText(std::span<const std::uint8_t> bytes) {
    std::string text;
    // The bytes "BADC" come out as "ABCD"; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char>(bytes[i + 1]);
        text += static_cast<char>(bytes[i]);
    }
    return text.substr(0, text.find('\0'));
}

std::string ScsiShortName(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "SCSI %d:", port);
    return text;
}

// IDENTIFY DEVICE through SAT; a plausible answer keeps the SAT mark only when a DMA read of
// sector 0 also gets through.
void SatTest(StorageDevice& device, std::span<const std::uint8_t, 56> inquiry) {
    // The low four bits of byte 3 are the response data format of standard INQUIRY data; devices
    // reporting less than 2 are not sent the SAT command.
    if ((inquiry[3] & 0x0F) < 2) return;
    std::array<std::uint8_t, 512> identify{};
    if (!device.SatIdentify(identify)) return;
    // The two bytes must be complements, for example C8 and 37. This also turns down an all-zero
    // buffer, since the complement of 00 is FF. The cast is needed because ~ widens its operand to
    // int.
    if (identify[4] != static_cast<std::uint8_t>(~identify[5])) return;
    device.AddKindFlags(kKindSat | kKindAta);
    std::vector<std::uint8_t> sector(512);
    // Both callers arrive with neither flag set, so clearing them removes only what this function
    // added.
    if (!device.AtaReadSectors(0, 1, sector, true)) device.ClearKindFlags(kKindSat | kKindAta);
}

// The INQUIRY-based tests of a USB device (or of any device with the plain INQUIRY flag).
void ClassifyByInquiry(StorageDevice& device, std::uint32_t flags, bool physicalDrive) {
    std::array<std::uint8_t, 56> inquiry{};
    if (!device.Inquiry(inquiry)) return;
    device.AddKindFlags(kKindInquiry);
    // One reply yields one class, so at most one of the four class flags below is added, and only
    // if the scan asked for it.
    const InquiryClass found = ClassifyInquiry(inquiry);
    if ((flags & kScanBridgeCdb) && found == InquiryClass::BridgeCdb) device.AddKindFlags(kKindBridgeCdb);
    // ProbeVolume passes false for physicalDrive, so a tester board is recognised only through its
    // physical drive.
    if ((flags & kScanTesterBoard) && found == InquiryClass::TesterBoard && physicalDrive)
        device.AddKindFlags(kKindTesterBoard);
    if ((flags & kScanPowerBoard) && found == InquiryClass::PowerBoard) device.AddKindFlags(kKindPowerBoard);
    if ((flags & kScanBridgeVariant2) && found == InquiryClass::BridgeVariant2) device.AddKindFlags(kKindBridgeVariant2);
    if (flags & kScanSat) SatTest(device, inquiry);
    if (flags & kScanGenesys) {
        std::array<std::uint8_t, 46> longInquiry{};
        // Runs after SatTest and can therefore set the SAT and ATA flags again when the DMA read
        // there made it withdraw them.
        if (device.InquiryLong(longInquiry) && Matches(longInquiry, 8, "Genesys") && longInquiry[32] >= 'N' &&
            longInquiry[32] <= 'Z')
            device.AddKindFlags(kKindSat | kKindGenesysBridge | kKindAta);
    }
    // A device that named itself as one of the maker's boards or bridges is never tried with
    // the page protocol of the other bridge.
    if ((flags & kScanBridgeBuffer) && found == InquiryClass::None) {
        std::uint64_t sectors = 0;
        std::uint32_t blockLength = 0;
        device.ReadCapacity(sectors, blockLength);
        // At least 512 bytes are set aside even when no block length was reported; a device with
        // 4096-byte blocks gets a 4096-byte buffer for its one-block read.
        std::vector<std::uint8_t> block(std::max<std::uint32_t>(blockLength, 512));
        device.Read10(0, 1, block);   // wakes the bridge; its answer does not matter
        // The flag goes on before the GPIO read, which is the real trial: the device counts as
        // this bridge only if that read succeeds.
        device.AddKindFlags(kKindBridgeBuffer);
        std::uint8_t status = 0;
        if (!ReadBridgeGpioByte(device, 4, status)) device.ClearKindFlags(kKindBridgeBuffer);
    }
    constexpr std::uint32_t kClassified =
        kKindBridgeBuffer | kKindBridgeCdb | kKindGenesysBridge | kKindTesterBoard | kKindPowerBoard;
    // A device that merely answered INQUIRY must not keep this flag, or FinishProbe would see more
    // than the probe's own bit and accept it. A device with only the SAT result also loses it but
    // stays listed through its SAT flag.
    if (!(device.GetKindFlags() & kClassified)) device.ClearKindFlags(kKindInquiry);
}

// One of these flags is enough to start the INQUIRY tests on a USB device. kScanInquiry is left
// out because FinishProbe handles it as a fallback.
constexpr std::uint32_t kInquiryFlags = kScanSat | kScanBridgeBuffer | kScanGenesys | kScanTesterBoard |
                                        kScanPowerBoard | kScanBridgeVariant2 | kScanBridgeCdb;

// The last steps of both probes: a plain INQUIRY when nothing else answered, then the identity.
bool FinishProbe(StorageDevice& device, std::uint32_t flags, std::uint32_t ownBit) {
    constexpr std::uint32_t kAnyTransport = kKindBridgeBuffer | kKindRst | kKindBridgeCdb | kKindGenesysBridge |
                                            kKindTesterBoard | kKindSat | kKindNativeNvme | kKindMiniportNvme |
                                            kKindAta;
    if ((flags & kScanInquiry) && !(device.GetKindFlags() & kAnyTransport)) {
        std::array<std::uint8_t, 56> inquiry{};
        if (device.Inquiry(inquiry)) {
            device.AddKindFlags(kKindInquiry);
            if (flags & kScanSat) SatTest(device, inquiry);
        }
    }
    // An exact comparison: the own bit alone means that no trial succeeded. Clearing it leaves the
    // flags at 0 again.
    if (device.GetKindFlags() == ownBit) {
        device.ClearKindFlags(ownBit);
        return false;
    }
    // Must follow the trials, because the kind flags decide which identify command is sent.
    ReadIdentityStrings(device);
    std::uint64_t sectors = 0;
    std::uint32_t blockLength = 0;
    // A failed capacity read does not fail the probe; the capacity is just not set.
    if (device.ReadCapacity(sectors, blockLength)) device.SetCapacity(sectors);
    return true;
}

}  // namespace

// Standard INQUIRY data has the vendor text at byte 8 and the product text at byte 16. The first
// match wins, so the board names are tested before the looser bridge marks. "VTL" at byte 8 with
// none of the other texts gives None, since the last test looks for it at byte 11.
InquiryClass ClassifyInquiry(std::span<const std::uint8_t, 56> q) {
    if (Matches(q, 8, "VTLPCIE") && Matches(q, 16, "TESTER")) return InquiryClass::TesterBoard;
    if (Matches(q, 8, "VTL") && Matches(q, 16, "VXPWR58")) return InquiryClass::PowerBoard;
    if (Matches(q, 8, "VTL") && Matches(q, 16, "VX582")) return InquiryClass::BoardController;
    if (Matches(q, 8, "VTL") && Matches(q, 35, "AVTLC")) return InquiryClass::BridgeVariant2;
    if (Matches(q, 11, "VTL")) return InquiryClass::BridgeCdb;
    return InquiryClass::None;
}

// Needs an open handle. On failure the bus type on the device is left as it was.
bool QueryBusType(StorageDevice& device) {
    platform::DeviceHandle* handle = device.Handle();
    if (!handle) return false;
    platform::DeviceProperties properties;
    if (!device.Record(handle->QueryProperties(properties))) return false;
    device.SetBusType(properties.busType);
    return true;
}

void QueryScsiAddress(StorageDevice& device) {
    platform::DeviceHandle* handle = device.Handle();
    if (!handle) return;
    platform::DeviceProperties properties;
    if (!device.Record(handle->QueryProperties(properties))) return;
    // Stored before the USB return below, because the probes read the bus type back from the
    // device right after this call.
    device.SetBusType(properties.busType);
    if (properties.busType == StorageBusType::Usb || !properties.scsiAddress) return;   // port stays 255
    const auto& a = *properties.scsiAddress;
    device.SetScsiAddressIfUnset(a.portNumber, a.targetId, a.lun);
    device.SetPathId(a.pathId);
}

// Opens and closes the volume by itself, so the caller must open it again for further commands. On
// every failure disk is -1.
bool GetVolumeDiskNumber(StorageDevice& device, char letter, int& disk) {
    disk = -1;
    if (device.GetKindFlags() != 0 || !device.OpenVolume(letter)) return false;
    platform::DeviceProperties properties;
    const bool ok = device.Record(device.Handle()->QueryProperties(properties)) && properties.diskNumber >= 0;
    device.CloseDevice();
    if (ok) disk = properties.diskNumber;
    return ok;
}

// Tries the NVMe routes in order and stops at the first that works: native, then RST if native
// failed, then the miniport if neither answered. A RAID bus qualifies for the first two, the
// miniport needs an NVMe bus.
bool ProbePhysicalDrive(StorageDevice& device, int disk, std::uint32_t flags) {
    if (device.GetKindFlags() != 0) return false;
    if (!device.OpenPhysicalDrive(disk)) return false;
    QueryScsiAddress(device);
    const StorageBusType bus = device.GetBusType();
    if ((flags & kScanAtaBus) && IsAtaBus(bus)) device.AddKindFlags(kKindAta);
    if ((flags & kScanNative) && (bus == StorageBusType::Nvme || bus == StorageBusType::Raid)) {
        device.AddKindFlags(kKindNativeNvme);
        std::array<std::uint8_t, 4096> identify{};
        if (!IdentifyControllerRaw(device, identify, 0, true)) device.ClearKindFlags(kKindNativeNvme);
    }
    device.CloseDevice();
    const bool native = device.GetKindFlags() & kKindNativeNvme;
    if ((flags & kScanRst) && (bus == StorageBusType::Nvme || bus == StorageBusType::Raid) && !native) {
        device.AddKindFlags(kKindRst);
        std::array<std::uint8_t, 4096> identify{};
        if (IdentifyControllerRaw(device, identify, 0, true)) {
            const std::uint32_t own = device.GetPathId();
            std::uint32_t mask = 0;
            std::uint32_t count = 0;
            // Asks each path from the device's own up to 31, which also keeps the shift inside the
            // 32-bit mask. Answers on paths 1 and 3 give mask 0xA and count 2.
            for (std::uint32_t path = own; path < 32; ++path) {
                device.SetPathId(path);
                if (IdentifyControllerRaw(device, identify, 0, true)) {
                    mask |= 1u << path;
                    ++count;
                }
            }
            // The sweep left the path at 31; later commands, such as the identify in
            // ReadIdentityStrings, must go to the device's own path again.
            device.SetPathId(own);
            device.SetRstPaths(mask, count);
        } else {
            device.ClearKindFlags(kKindRst);
        }
    }
    // The port is opened last in the condition, so it is opened only when the trial will run, and
    // the CloseDevice inside the block matches it.
    if ((flags & kScanMiniport) && bus == StorageBusType::Nvme && !(device.GetKindFlags() & (kKindNativeNvme | kKindRst)) &&
        device.OpenScsiPortOfDevice()) {
        std::array<std::uint8_t, 4096> identify{};
        bool answered = IdentifyControllerRaw(device, identify, 0, true);
        // A stopped driver does not answer; resume it once and ask again.
        if (!answered && SendVtlControl(device, platform::kDriverControlResume)) {
            // Reached only when the driver accepted the resume control; otherwise the probe goes
            // on without the one-second wait.
            platform::CurrentClock().SleepMs(1000);
            answered = IdentifyControllerRaw(device, identify, 0, true);
        }
        if (answered) device.AddKindFlags(kKindMiniportNvme);
        device.CloseDevice();
    }
    // Added after the transport trials and before FinishProbe, which compares the flags with
    // exactly this bit.
    device.AddKindFlags(kKindPhysicalDrive);
    device.SetDiskNumber(disk);
    if ((flags & kInquiryFlags) && bus == StorageBusType::Usb) ClassifyByInquiry(device, flags, true);
    return FinishProbe(device, flags, kKindPhysicalDrive);
}

// The same sequence as for a physical drive, but without the RST trial and without resuming a
// stopped driver. The disk number is handed back even when the later trials fail, so the caller
// must check the result before using it.
bool ProbeVolume(StorageDevice& device, char letter, int& disk, std::uint32_t flags) {
    if (!GetVolumeDiskNumber(device, letter, disk)) return false;
    if (!device.OpenVolume(letter)) return false;
    device.SetDiskNumber(disk);
    QueryScsiAddress(device);
    const StorageBusType bus = device.GetBusType();
    if ((flags & kScanAtaBus) && IsAtaBus(bus)) device.AddKindFlags(kKindAta);
    if ((flags & kScanNative) && (bus == StorageBusType::Nvme || bus == StorageBusType::Raid)) {
        device.AddKindFlags(kKindNativeNvme);
        std::array<std::uint8_t, 4096> identify{};
        if (!IdentifyControllerRaw(device, identify, 0, true)) device.ClearKindFlags(kKindNativeNvme);
    }
    device.CloseDevice();
    if ((flags & kScanMiniport) && bus == StorageBusType::Nvme && !(device.GetKindFlags() & (kKindNativeNvme | kKindRst)) &&
        device.OpenScsiPortOfDevice()) {
        std::array<std::uint8_t, 4096> identify{};
        if (IdentifyControllerRaw(device, identify, 0, true)) device.AddKindFlags(kKindMiniportNvme);
        device.CloseDevice();
    }
    device.AddKindFlags(kKindVolume);
    if ((flags & kInquiryFlags) && bus == StorageBusType::Usb) ClassifyByInquiry(device, flags, false);
    return FinishProbe(device, flags, kKindVolume);
}

// Works without the host's disk list: the port counts only if an NVMe controller answers identify
// on it.
bool ProbeScsiPort(StorageDevice& device, int port, std::uint32_t flags) {
    if (device.GetKindFlags() != 0 || !(flags & kScanMiniport)) return false;
    if (!device.OpenScsiPort(port)) return false;
    std::array<std::uint8_t, 4096> identify{};
    if (IdentifyControllerRaw(device, identify, 0, true)) {
        device.SetKindFlags(kKindMiniportNvme | kKindScsiPortProbe);
        device.SetShortName(ScsiShortName(port));
    }
    device.CloseDevice();
    // The port number stands in for the disk number here, so it must not be read as a physical
    // drive number.
    device.SetDiskNumber(port);
    std::uint64_t sectors = 0;
    std::uint32_t blockLength = 0;
    if (device.ReadCapacity(sectors, blockLength)) device.SetCapacity(sectors);
    if (device.GetKindFlags() & kKindMiniportNvme) return true;
    device.SetKindFlags(0);
    return false;
}

// The caller must go by the return value: the port number, address and short name are set even
// when the controls fail, and phyInfo may already be overwritten when its count is refused.
bool ProbeCsmiController(StorageDevice& device, int port, std::span<std::uint8_t, 2052> phyInfo) {
    if (device.GetKindFlags() != 0 || !device.OpenScsiPort(port)) return false;
    std::vector<std::uint8_t> driverInfo(204);
    std::vector<std::uint8_t> phys(2080);
    bool ok = device.CsmiIoctl(1, driverInfo) && device.CsmiIoctl(20, phys);
    if (ok) {
        // Takes the last 2052 of the 2080 bytes, which skips the leading 28.
        std::copy_n(phys.begin() + (phys.size() - phyInfo.size()), phyInfo.size(), phyInfo.begin());
        ok = phyInfo[0] <= 32;   // phy count
        if (ok) device.SetKindFlags(kKindCsmi | kKindAta);
    }
    device.CloseDevice();
    device.SetDiskNumber(port);
    device.SetScsiAddressIfUnset(static_cast<std::uint32_t>(port), 0, 0);
    std::uint64_t sectors = 0;
    std::uint32_t blockLength = 0;
    if (device.ReadCapacity(sectors, blockLength)) device.SetCapacity(sectors);
    device.SetShortName(ScsiShortName(port));
    return ok;
}

void ReadIdentityStrings(StorageDevice& device) {
    // Cleared first, so a failed identify leaves empty strings and not those of an earlier call.
    device.SetIdentity("", "", "");
    const std::uint32_t kind = device.GetKindFlags();
    // Tested before ATA because a native NVMe device on a RAID bus can carry kKindAta as well. If
    // the NVMe identify fails, ATA is not tried.
    if (kind & (kKindBridgeBuffer | kKindRst | kKindNativeNvme | kKindMiniportNvme)) {
        std::array<std::uint8_t, 4096> identify{};
        if (!IdentifyControllerRaw(device, identify, 0, true)) return;
        const std::span<const std::uint8_t> id(identify);
        // Serial number, model and firmware revision at their places in the NVMe Identify
        // Controller data, stored in plain byte order.
        device.SetIdentity(Text(id.subspan(4, 20)), Text(id.subspan(24, 40)), Text(id.subspan(64, 8)));
        return;
    }
    if (kind & (kKindAta | kKindSat)) {
        std::array<std::uint8_t, 512> identify{};
        // ATA wins when both flags are set, as SatTest leaves them; the SAT command is used only
        // for a device with the SAT flag alone.
        const bool ok = (kind & kKindAta) ? device.AtaIdentify(identify) : device.SatIdentify(identify);
        if (!ok) return;
        const std::span<const std::uint8_t> id(identify);
        // ATA counts in 16-bit words: the serial number starts at word 10 (byte 20), the model at
        // word 27 (byte 54) and the firmware revision at word 23 (byte 46).
        device.SetIdentity(SwappedText(id.subspan(20, 20)), SwappedText(id.subspan(54, 40)),
                           SwappedText(id.subspan(46, 8)));
    }
}

}  // namespace fabtool
