/*
 * Partitions a disk and makes one file system in it by running outside tools in a fixed order. The
 * partition script goes to sfdisk as standard input, the resulting entry is read back from sector
 * 0, and a loop device over just that range is what the mkfs tool gets. The first failing step
 * ends the format with its error, and nothing already written to the disk is rolled back.
 */
#include "Formatter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "FormatLabel.h"
#include "LoopDevice.h"
#include "platform/FileIo.h"
#include "platform/Process.h"

namespace fabtool::engine {

namespace {

constexpr std::uint64_t kSector = 512;

struct Partition {
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
};

// The first entry of the table sfdisk just wrote, read back from the disk itself.
platform::Expected<Partition> ReadFirstPartition(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::MakeError(device + ": cannot open: " + std::strerror(errno));
    std::array<std::uint8_t, kSector> sector{};
    const ssize_t got = ::pread(fd, sector.data(), sector.size(), 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(sector.size())) return platform::MakeError(device + ": cannot read sector 0");
    // The table stores its numbers low byte first: the bytes 00 08 00 00 give 0x800 = 2048.
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint64_t>(sector[at]) | static_cast<std::uint64_t>(sector[at + 1]) << 8 |
               static_cast<std::uint64_t>(sector[at + 2]) << 16 | static_cast<std::uint64_t>(sector[at + 3]) << 24;
    };
    // The first MBR entry begins at byte 446; its start sector lies 8 bytes in (454) and its
    // sector count 12 bytes in (458).
    Partition p{le32(454), le32(458)};
    // A count of 0 must not get through: LoopDevice::Attach takes size 0 as "to the end of the
    // backing file", so the file system would spread past its partition.
    if (sector[510] != 0x55 || sector[511] != 0xAA || p.start == 0 || p.sectors == 0)
        return platform::MakeError(device + ": no partition after sfdisk");
    return p;
}

// Turns both an error from RunProgram and a non-zero exit code into an error, so callers test one
// result.
platform::Expected<void> Run(const std::vector<std::string>& argv, const platform::ProcessOptions& options = {}) {
    platform::ProcessOptions quiet = options;
    quiet.quiet = true;
    auto code = platform::RunProgram(argv, quiet);
    if (!code) return platform::MakeError(code.error());
    if (*code != 0) return platform::MakeError(argv[0] + " ended with " + std::to_string(*code));
    return {};
}

std::vector<std::string> MakeFileSystemCommand(const FormatTools& tools, int fileSystem, const std::string& label,
                                               std::uint64_t start, const std::string& device) {
    std::vector<std::string> argv;
    switch (fileSystem) {
        case kFormatFat32:
            // -h: the hidden sectors before the volume, which the tool cannot learn from a loop
            // device; -I: the volume device starts without a partition table of its own.
            argv = {tools.mkfsVfat, "-F", "32", "-I", "-h", std::to_string(start)};
            if (!label.empty()) argv.insert(argv.end(), {"-n", label});
            break;
        case kFormatNtfs:
            // Quick format; the start and a geometry so the boot sector is bootable where the
            // tool cannot ask the kernel.
            argv = {tools.mkfsNtfs, "-Q", "-F", "-p", std::to_string(start), "-H", "255", "-S", "63"};
            if (!label.empty()) argv.insert(argv.end(), {"-L", label});
            break;
        // Takes every code but FAT32 and NTFS, so it relies on CheckFormatLabel having refused
        // unknown codes earlier.
        default:
            argv = {tools.mkfsExfat};
            if (!label.empty()) argv.insert(argv.end(), {"-L", label});
            break;
    }
    argv.push_back(device);
    return argv;
}

}  // namespace

std::string PartitionScript(int fileSystem) {
    // Sector 2048 is 1 MiB into the disk at 512 bytes a sector; with no size given, sfdisk extends
    // the partition over the space that follows.
    return fileSystem == kFormatFat32 ? "label: dos\nstart=2048, type=c\n" : "label: dos\nstart=2048, type=7\n";
}

platform::Expected<void> FormatDiskWithTools(const FormatDisk& disk, const FormatJob& job, const FormatTools& tools) {
    if (auto bad = CheckFormatLabel(job.fileSystem, job.label)) return platform::MakeError(*bad);
    // Runs before the script and the disk are touched; a caller that leaves confirmIdentity empty
    // gets no identity check.
    if (disk.confirmIdentity) {
        if (auto same = disk.confirmIdentity(); !same) return same;
    }

    if (auto r = platform::WriteFileAtomic(job.scriptPath, std::string_view(PartitionScript(job.fileSystem))); !r)
        return platform::MakeError(job.scriptPath.string() + ": cannot write the format script: " + r.error());
    // Declared only after the script was written, so each return below, errors included, passes
    // through the removal. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    struct ScriptCleanup {
        const FormatJob& job;
        ~ScriptCleanup() {
            std::error_code ec;
            if (!job.keepScript) std::filesystem::remove(job.scriptPath, ec);
        }
    } cleanup{job};

    std::vector<std::string> partition = {tools.sfdisk, "--wipe", "always", "--wipe-partitions", "always", "-q"};
    if (!disk.tellKernel) partition.insert(partition.end(), {"--no-reread", "--no-tell-kernel"});
    partition.push_back(disk.devicePath);
    platform::ProcessOptions fromScript;
    fromScript.standardInput = job.scriptPath.string();
    if (auto r = Run(partition, fromScript); !r) return platform::MakeError("partitioning failed: " + r.error());

    auto part = ReadFirstPartition(disk.devicePath);
    if (!part) return platform::MakeError(part.error());
    // Sectors become bytes here: start 2048 gives offset 1,048,576. The window ends with the
    // partition, so the mkfs tool sees a volume of exactly the right size.
    auto volume = LoopDevice::Attach(disk.backingPath, part->start * kSector, part->sectors * kSector);
    if (!volume) return platform::MakeError(volume.error());
    if (auto r = Run(MakeFileSystemCommand(tools, job.fileSystem, job.label, part->start, volume->path())); !r)
        return platform::MakeError("making the file system failed: " + r.error());
    // Detached by hand because the destructor would drop the error of the final flush, and a
    // failed write-out must fail the format.
    if (auto r = volume->Detach(); !r) return r;
    return {};
}

}  // namespace fabtool::engine
