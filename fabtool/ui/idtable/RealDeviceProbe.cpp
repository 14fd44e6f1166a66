// realdevice_probe: the device layer and the ID Table page's decoders on the host's real disks,
// for the real-device test on a QEMU VM (scripts/qemu/vm-test). Not part of the tool folder.
//   realdevice_probe disks                    "disk <N> <serial>" for each \\.\PhysicalDriveN that opens
//   realdevice_probe disks-around <command>   the same, then the shell command, then again (one
//                                             process: numbers are kept for its life)
//   realdevice_probe idtable <N>              the Identify Controller, Identify Namespace 1 and
//                                             SMART log rows of PhysicalDriveN, "item<TAB>value"
//   realdevice_probe format <disk>            the run's formatter, FAT32, on /dev/<disk>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Formatter.h"
#include "IdentifyDecoders.h"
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

int IdTable(int n) {
    std::unique_ptr<platform::DeviceHandle> handle;
    if (auto status = platform::OpenDevice(DriveName(n), handle); !status) {
        std::printf("FAIL open %s: %s\n", DriveName(n).c_str(), status.message.c_str());
        return 1;
    }
    fabtool::idtable::IdTableRows rows;
    std::array<std::uint8_t, 4096> controller{}, nameSpace{};
    std::array<std::uint8_t, 512> health{};
    if (!Admin(*handle, 0x06, 0, 1, controller) || !Admin(*handle, 0x06, 1, 0, nameSpace) ||
        !Admin(*handle, 0x02, 0xFFFFFFFF, (512 / 4 - 1) << 16 | 0x02, health)) {
        std::printf("FAIL read\n");
        return 1;
    }
    fabtool::idtable::IdentifyControllerPrint(controller, rows);
    fabtool::idtable::IdentifyNameSpacePrint(nameSpace, rows);
    fabtool::idtable::SmartDataPrint(health, rows);
    for (const auto& row : rows) std::printf("%s\t%s\n", row.item.c_str(), row.description.c_str());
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
    std::fprintf(stderr, "usage: realdevice_probe disks | disks-around <command> | idtable <N>\n");
    return 2;
}
