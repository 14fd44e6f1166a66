/*
 * Resolves the drive attached to a port into the paths the formatter works on, and supplies the
 * check the formatter repeats just before writing. The serial read through the port's controller
 * is the reference: a simulated drive is matched by its recorded serial and namespace file, a real
 * one by its disk number, its use by the host and the serial in sysfs. The same check function
 * runs once while opening and again from confirmIdentity, so a change between the two stops the
 * format.
 */
#include "PortDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <span>

#include "NvmeController.h"
#include "platform/LinuxDisks.h"
#include "platform/LinuxSystem.h"
#include "SimulatedDisks.h"

namespace fabtool::engine {

namespace {

// Serials arrive padded in different ways: Identify fills up with spaces, sysfs ends the text with
// a newline. "  AB12 \n" becomes "AB12"; spaces inside the text stay.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0' || text.back() == '\n')) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    return text.substr(first);
}

platform::Expected<void> SameSerial(const std::string& found, const std::string& expected, const std::string& what) {
    // Tested first, because two blank serials would otherwise compare equal and pass as the same
    // drive.
    if (Trimmed(expected).empty()) return platform::MakeError("the port knows no serial of its drive");
    if (Trimmed(found) != Trimmed(expected))
        return platform::MakeError(what + " is drive \"" + Trimmed(found) + "\", not the drive under test \"" +
                                   Trimmed(expected) + "\"");
    return {};
}

std::string IdentifySerial(std::span<const std::uint8_t> page) {
    // The serial number field is bytes 4 to 23 of the Identify Controller data. It has no
    // terminator, hence the explicit length; page must hold at least 24 bytes.
    return std::string(reinterpret_cast<const char*>(page.data()) + 4, 20);
}

// The serial the drive under test reports now through its port's controller object.
platform::Expected<std::string> SerialOfDriveUnderTest(VX4810QT& device) {
    std::array<std::uint8_t, 4096> page{};
    if (device.IdentifyNvme(page, 0, true) != 1) return platform::MakeError("the drive under test does not identify");
    return IdentifySerial(page);
}

// A simulated drive: the namespace file of drive diskNumber, mapped by a loop device.
platform::Expected<void> CheckSimulatedDrive(SimulatedDisks& disks, int diskNumber, const std::string& expectedSerial,
                                             const std::string& file) {
    const std::optional<SimulatedDisk> drive = disks.Disk(diskNumber);
    const std::string what = "PhysicalDrive" + std::to_string(diskNumber);
    if (!drive || !drive->present) return platform::MakeError(what + " is not present");
    if (drive->systemDisk) return platform::MakeError(what + " holds the system: it is never formatted");
    // Must stay ahead of the comparison, which dereferences identifySerial.
    if (!drive->identifySerial) return platform::MakeError(what + " does not identify");
    if (auto same = SameSerial(*drive->identifySerial, expectedSerial, what); !same) return same;
    // Catches a disk number that has come to stand for another namespace file since the loop
    // device was mapped; the format would otherwise go into the old file.
    if (drive->namespaceFile != file)
        return platform::MakeError(what + ": its namespace is no longer the one mapped for the format");
    return {};
}

// A real disk: named by the device scan's number, not used by the host, with the serial of the
// drive under test where the kernel shows one.
platform::Expected<std::string> CheckLinuxDisk(int diskNumber, const std::string& expectedSerial,
                                               bool systemDiskFlag) {
    const std::string what = "PhysicalDrive" + std::to_string(diskNumber);
    if (systemDiskFlag) return platform::MakeError(what + " holds the system: it is never formatted");
    auto system = platform::RealLinuxSystem();
    // The number is resolved anew on each call, so the later check sees the disk it names at that
    // moment, not the one found while opening.
    auto name = platform::LinuxDiskNumbers::For(system)->Resolve(diskNumber);
    if (!name) return platform::MakeError(what + " is not present");
    // Either sign of use is enough to refuse the disk.
    if (platform::ReadLinuxDiskUse(*system).InUse(*name) || platform::BlockDeviceClaimed(*system, *name))
        return platform::MakeError(what + " (/dev/" + *name + ") is in use by the host: it is never formatted");
    if (auto serial = system->ReadFile("/sys/block/" + *name + "/device/serial", 64)) {
        if (auto same = SameSerial(*serial, expectedSerial, what); !same) return platform::MakeError(same.error());
    }
    return "/dev/" + *name;
}

}  // namespace

PortDisk::~PortDisk() = default;

platform::Expected<std::unique_ptr<PortDisk>> PortDisk::Open(VX4810QT& device) {
    auto storage = device.Device();
    if (!storage || !device.IsAttached()) return platform::MakeError("the port has no attached drive");
    auto serial = SerialOfDriveUnderTest(device);
    if (!serial) return platform::MakeError(serial.error());
    const std::string expectedSerial = *serial;
    const int number = storage->GetDiskNumber();
    std::unique_ptr<PortDisk> disk(new PortDisk());
    disk->diskNumber_ = number;

    if (std::shared_ptr<SimulatedDisks> sim = CurrentSimulatedDisks()) {
        const std::optional<SimulatedDisk> drive = sim->Disk(number);
        // A missing drive gives an empty name but is not refused by the next test;
        // CheckSimulatedDrive then reports it as not present.
        const std::string file = drive ? drive->namespaceFile : std::string();
        if (drive && file.empty())
            return platform::MakeError("PhysicalDrive" + std::to_string(number) +
                                       " keeps no namespace data (the simulation has no state folder)");
        if (auto ok = CheckSimulatedDrive(*sim, number, expectedSerial, file); !ok) return platform::MakeError(ok.error());
        // Offset 0 and size 0 map the whole file, as a disk that sfdisk can partition.
        auto loop = LoopDevice::Attach(file, 0, 0);
        if (!loop) return platform::MakeError(loop.error());
        // The PortDisk owns the mapping, which therefore lasts as long as this object does.
        disk->loop_.emplace(std::move(*loop));
        disk->disk_.devicePath = disk->loop_->path();
        disk->disk_.backingPath = file;
        // Makes the formatter pass --no-reread and --no-tell-kernel to sfdisk.
        disk->disk_.tellKernel = false;
        // Points into the heap object, so handing on the unique_ptr does not move it. The check
        // built from it must not be called once the PortDisk is gone, even from a copy of disk_.
        const LoopDevice* mapped = &*disk->loop_;
        // Holding sim by shared_ptr keeps the simulation alive for the later check.
        disk->disk_.confirmIdentity = [sim, number, expectedSerial, file, mapped]() -> platform::Expected<void> {
            if (!mapped->Maps(file)) return platform::MakeError(mapped->path() + " no longer maps " + file);
            return CheckSimulatedDrive(*sim, number, expectedSerial, file);
        };
        return disk;
    }

    const bool systemDisk = storage->IsSystemDisk();
    auto path = CheckLinuxDisk(number, expectedSerial, systemDisk);
    if (!path) return platform::MakeError(path.error());
    // Both paths are the disk itself: sfdisk writes to it, and the formatter maps the partition's
    // range straight from it.
    disk->disk_.devicePath = *path;
    disk->disk_.backingPath = *path;
    disk->disk_.tellKernel = true;
    disk->disk_.confirmIdentity = [number, expectedSerial, systemDisk, path = *path]() -> platform::Expected<void> {
        auto again = CheckLinuxDisk(number, expectedSerial, systemDisk);
        if (!again) return platform::MakeError(again.error());
        // The formatter still holds the old path, so a number that now resolves to another node
        // must stop the format even if every other check passed.
        if (*again != path) return platform::MakeError("PhysicalDrive" + std::to_string(number) + " moved to " + *again);
        return {};
    };
    return disk;
}

SectorReader PortDisk::Reader() const {
    // The backing file or disk, not the loop device over it: the loop device's own cache may
    // still hold what sfdisk read there before the file system was written beside it.
    const std::string path = disk_.backingPath;
    // The path is captured by value, so the reader does not depend on this object's lifetime. out
    // must have room for count * 512 bytes.
    return [path](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // Widened before multiplying: in 32 bits, 8,388,608 sectors of 512 bytes would wrap to 0.
        // The offset below is widened for the same reason.
        const std::size_t bytes = static_cast<std::size_t>(count) * 512;
        const ssize_t got = ::pread(fd, out, bytes, static_cast<off_t>(lba) * 512);
        ::close(fd);
        // A short read, as at the end of the disk, counts as failure, though out may already be
        // partly filled.
        return got == static_cast<ssize_t>(bytes);
    };
}

}  // namespace fabtool::engine
