// realdevice_probe: the device layer and the ID Table page's decoders on the host's real disks,
// for the real-device test on a QEMU VM (scripts/qemu/vm-test). Not part of the tool folder.
//   realdevice_probe disks                    "disk <N> <serial>" for each \\.\PhysicalDriveN that opens
//   realdevice_probe disks-around <command>   the same, then the shell command, then again (one
//                                             process: numbers are kept for its life)
//   realdevice_probe idtable <N>              the Identify Controller, Identify Namespace 1 and
//                                             SMART log rows of PhysicalDriveN as the program's
//                                             controller object reads them, "item<TAB>value"
//   realdevice_probe nsio <serial> <nsid> write|read <lba> <sectors> <seed>
//                                             sectors on the namespace with that NSID of the
//                                             controller with that serial, through the device
//                                             layer's I/O queue (its PhysicalDrive), a read
//                                             compared with the pattern scripts/qemu/vendorprobe.c
//                                             writes
//   realdevice_probe ctrlio <serial> write|read <lba> <sectors> <seed>
//                                             the same through the program's controller object
//                                             as the program attaches it: on the controller's
//                                             namespace with the lowest NSID
//                                             Every command carries NSID 1, as a caller that
//                                             knows nothing of namespaces would: the device layer
//                                             must put the namespace's own NSID in.
//   realdevice_probe format <disk>            the run's formatter, FAT32, on /dev/<disk>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DeviceProbe.h"
#include "Formatter.h"
#include "IdentifyDecoders.h"
#include "NvmeController.h"
#include "StorageDevice.h"
#include "UsageDecoders.h"
#include "platform/DeviceIo.h"

namespace {

std::string DriveName(int n) { return "\\\\.\\PhysicalDrive" + std::to_string(n); }

bool Admin(platform::DeviceHandle& handle, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10,
           std::span<std::uint8_t> data) {
    platform::NvmeRequest request;
    request.submission[0] = opcode;
    for (int i = 0; i < 4; ++i) {
        request.submission[4 + i] = static_cast<std::uint8_t>(nsid >> (8 * i));
        request.submission[40 + i] = static_cast<std::uint8_t>(cdw10 >> (8 * i));
    }
    request.direction = platform::DataDirection::In;
    request.data = data;
    request.timeoutSeconds = 10;
    auto status = handle.NvmeCommand(request);
    if (!status) std::fprintf(stderr, "admin 0x%02X: %s\n", opcode, status.message.c_str());
    return status && request.StatusField() == 0;
}

void Disks() {
    for (int n = 0; n < 32; ++n) {
        std::unique_ptr<platform::DeviceHandle> handle;
        if (!platform::OpenDevice(DriveName(n), handle)) continue;
        std::vector<std::uint8_t> id(4096);
        if (!Admin(*handle, 0x06, 0, 1, id)) continue;
        std::string serial = fabtool::idtable::TextField(id, 4, 20);
        while (!serial.empty() && serial.back() == ' ') serial.pop_back();
        std::printf("disk %d %s\n", n, serial.c_str());
    }
    std::fflush(stdout);
}

// The program's controller object on a device of the scan, without the maker's signature check
// (QEMU's controllers are not the maker's): the commands take the object's own path.
class ProbeController final : public fabtool::VX4807 {
public:
    bool AttachDevice(std::shared_ptr<fabtool::StorageDevice> device) override {
        SetDevice(std::move(device));
        SetAttached(true);
        return true;
    }
};

// PhysicalDriveN as the program's scan lists it (the maker's driver flags, the program's default),
// opened as the program's controller object opens it (through the SCSI port of its controller),
// under a controller object.
std::shared_ptr<fabtool::StorageDevice> ScannedDrive(int n, ProbeController& object) {
    auto device = std::make_shared<fabtool::StorageDevice>();
    if (!fabtool::ProbePhysicalDrive(*device, n, fabtool::kScanFlagsMakerDriver) ||
        !(device->GetKindFlags() & fabtool::kKindMiniportNvme) || !device->OpenScsiPortOfDevice()) {
        std::printf("FAIL %s is no NVMe drive the scan lists\n", DriveName(n).c_str());
        return nullptr;
    }
    object.AttachDevice(device);
    return device;
}

int IdTable(int n) {
    ProbeController object;
    auto device = ScannedDrive(n, object);
    if (!device) return 1;
    fabtool::idtable::IdTableRows rows;
    std::array<std::uint8_t, 4096> controller{}, nameSpace{};
    std::array<std::uint8_t, 512> health{};
    if (object.IdentifyNvme(controller, 0, true) != 1 || object.IdentifyNvme(nameSpace, 1, false) != 1 ||
        object.GetLogPage(health.data(), 0x02, static_cast<std::uint32_t>(health.size())) != 0) {
        std::printf("FAIL read (status type %u code 0x%02X)\n", object.GetStatusType(), object.GetStatusCode());
        return 1;
    }
    fabtool::idtable::IdentifyControllerPrint(controller, rows);
    fabtool::idtable::IdentifyNameSpacePrint(nameSpace, rows);
    fabtool::idtable::SmartDataPrint(health, rows);
    for (const auto& row : rows) std::printf("%s\t%s\n", row.item.c_str(), row.description.c_str());
    return 0;
}

// The sector pattern of scripts/qemu/vendorprobe.c: each sector starts "FABQEMU <seed> <lba>".
std::vector<std::uint8_t> Pattern(std::size_t bytes, unsigned seed, unsigned lba) {
    std::vector<std::uint8_t> buffer(bytes);
    std::uint32_t x = seed * 2654435761u + lba + 1;
    for (auto& b : buffer) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    for (std::size_t s = 0; s < bytes / 512; ++s) {
        std::snprintf(reinterpret_cast<char*>(buffer.data() + s * 512), 32, "FABQEMU %u %u", seed, lba + static_cast<unsigned>(s));
    }
    return buffer;
}

// The PhysicalDrive whose controller has that serial and whose namespace has that NSID.
int DriveOf(const std::string& serial, unsigned nsid) {
    for (int n = 0; n < 32; ++n) {
        std::unique_ptr<platform::DeviceHandle> handle;
        if (!platform::OpenDevice(DriveName(n), handle)) continue;
        platform::DeviceProperties properties;
        if (!handle->QueryProperties(properties) || !properties.scsiAddress || properties.scsiAddress->lun + 1u != nsid)
            continue;
        std::vector<std::uint8_t> id(4096);
        if (!Admin(*handle, 0x06, 0, 1, id)) continue;
        std::string found = fabtool::idtable::TextField(id, 4, 20);
        while (!found.empty() && found.back() == ' ') found.pop_back();
        if (found == serial) return n;
    }
    return -1;
}

void SetIo(std::array<std::uint8_t, 64>& sqe, std::uint8_t opcode, unsigned lba, unsigned sectors) {
    sqe.fill(0);
    sqe[0] = opcode;
    platform::StoreLe32(sqe.data() + 4, 1);   // the caller's NSID
    platform::StoreLe32(sqe.data() + 40, lba);
    platform::StoreLe32(sqe.data() + 48, sectors - 1);
}

int NamespaceIo(const std::string& serial, unsigned nsid, const std::string& verb, unsigned lba, unsigned sectors,
                unsigned seed) {
    const int n = DriveOf(serial, nsid);
    const std::string what = verb + " " + serial + " nsid " + std::to_string(nsid) + " lba " + std::to_string(lba);
    if (n < 0 || sectors == 0 || sectors > 64) {
        std::printf("FAIL %s: no such drive\n", what.c_str());
        return 1;
    }
    const auto want = Pattern(std::size_t{sectors} * 512, seed, lba);
    std::unique_ptr<platform::DeviceHandle> handle;
    if (auto status = platform::OpenDevice(DriveName(n), handle); !status) {
        std::printf("FAIL %s: %s\n", what.c_str(), status.message.c_str());
        return 1;
    }
    // The device layer's I/O queue.
    std::vector<std::uint8_t> got(want.size());
    platform::NvmeRequest request;
    request.queue = platform::NvmeQueue::Io;
    request.timeoutSeconds = 10;
    if (verb == "write") {
        got = want;
        SetIo(request.submission, 0x01, lba, sectors);
        request.direction = platform::DataDirection::Out;
    } else {
        SetIo(request.submission, 0x02, lba, sectors);
        request.direction = platform::DataDirection::In;
    }
    request.data = got;
    auto status = handle->NvmeCommand(request);
    if (!status || request.StatusField() != 0) {
        std::printf("FAIL %s through the device layer: %s status 0x%X\n", what.c_str(), status.message.c_str(),
                    request.StatusField());
        return 1;
    }
    if (verb == "read" && got != want) {
        std::printf("FAIL %s through the device layer: data differ\n", what.c_str());
        return 1;
    }
    std::printf("ok %s through the device layer (%s)\n", what.c_str(), DriveName(n).c_str());
    return 0;
}

// Sectors through the program's controller object on the controller with that serial, as the
// program attaches it: its I/O commands go to the controller's active namespace with the lowest
// NSID. Each command carries NSID 1.
int ControllerIo(const std::string& serial, const std::string& verb, unsigned lba, unsigned sectors, unsigned seed) {
    int n = -1;
    for (unsigned nsid = 1; nsid <= 4 && n < 0; ++nsid) n = DriveOf(serial, nsid);
    const std::string what = verb + " " + serial + " lba " + std::to_string(lba);
    if (n < 0 || sectors == 0 || sectors > 64) {
        std::printf("FAIL %s: no such drive\n", what.c_str());
        return 1;
    }
    ProbeController object;
    auto device = ScannedDrive(n, object);
    if (!device) return 1;
    const auto want = Pattern(std::size_t{sectors} * 512, seed, lba);
    std::vector<std::uint8_t> data = verb == "write" ? want : std::vector<std::uint8_t>(want.size());
    fabtool::NvmeCommandImage image;
    image.dw[0] = verb == "write" ? 0x01 : 0x02;
    image.dw[1] = 1;   // the caller's NSID
    image.dw[10] = lba;
    image.dw[12] = sectors - 1;
    const int result = object.SendVendorCommandFull(data.data(), static_cast<std::uint32_t>(data.size()), image, false);
    if (result != 0 || data != want) {
        std::printf("FAIL %s through the controller object: result %d, status type %u code 0x%02X%s\n", what.c_str(),
                    result, object.GetStatusType(), object.GetStatusCode(), data != want ? ", data differ" : "");
        return 1;
    }
    std::printf("ok %s through the controller object (%s)\n", what.c_str(), DriveName(n).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "disks") {
        Disks();
        return 0;
    }
    if (verb == "disks-around" && argc > 2) {
        Disks();
        std::printf("--\n");
        std::fflush(stdout);
        if (std::system(argv[2]) != 0) std::printf("FAIL %s\n", argv[2]);
        Disks();
        return 0;
    }
    if (verb == "idtable" && argc > 2) return IdTable(std::atoi(argv[2]));
    auto number = [](const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); };
    if (verb == "nsio" && argc > 7 && (std::string(argv[4]) == "write" || std::string(argv[4]) == "read"))
        return NamespaceIo(argv[2], number(argv[3]), argv[4], number(argv[5]), number(argv[6]), number(argv[7]));
    if (verb == "ctrlio" && argc > 6 && (std::string(argv[3]) == "write" || std::string(argv[3]) == "read"))
        return ControllerIo(argv[2], argv[3], number(argv[4]), number(argv[5]), number(argv[6]));
    if (verb == "format" && argc > 2) {
        fabtool::engine::FormatDisk disk;
        disk.devicePath = disk.backingPath = std::string("/dev/") + argv[2];
        disk.confirmIdentity = [] { return platform::Expected<void>{}; };   // the caller chose a free disk
        fabtool::engine::FormatJob job;
        job.fileSystem = 0;
        job.label = "FABQEMU";
        job.scriptPath = "/tmp/Port0_format.txt";
        auto done = fabtool::engine::FormatDiskWithTools(disk, job);
        std::printf("%s format %s%s\n", done ? "ok" : "FAIL", argv[2], done ? "" : (": " + done.error()).c_str());
        return done ? 0 : 1;
    }
    std::fprintf(stderr, "usage: realdevice_probe disks | disks-around <command> | idtable <N> | nsio <serial> <nsid> write|read "
                         "<lba> <sectors> <seed> | ctrlio <serial> write|read <lba> <sectors> <seed> | format <disk>\n");
    return 2;
}
