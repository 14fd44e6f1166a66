#pragma once
// The one formatter behind both callers, the worker's own format of a USB-bridge drive and the
// format of every passed drive at the end of a run: one primary partition over the disk with
// the partition type the format check expects (0x0C FAT32, 0x07 NTFS and exFAT) and the chosen
// file system in it. On Linux it runs sfdisk and mkfs.vfat, mkfs.ntfs or mkfs.exfat, each
// started with an argument vector, never through a shell.
//
// Each caller keeps its own script file ("Port<n>_format.txt" in the tool folder): the worker's
// is deleted after use, the finish handling's stays. The file holds the partition script that
// sfdisk reads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Expected.h"

namespace fabtool::engine {

// What a caller asks for.
struct FormatJob {
    int fileSystem = 0;                    // 0 FAT32, 1 NTFS, 2 exFAT
    std::string label;                     // empty: none
    std::filesystem::path scriptPath;
    bool keepScript = false;
};

// The disk to format, as the port resolved it (FormatTarget.h).
struct FormatDisk {
    std::string devicePath;                // the block device sfdisk partitions
    std::string backingPath;               // what the partition's own loop device maps (file or disk)
    bool tellKernel = true;                // false for a loop device without partition scanning
    // Checks once more, right before anything is written, that devicePath is the drive under
    // test; an error stops the format with nothing written.
    std::function<platform::Expected<void>()> confirmIdentity;
};

// Absolute paths, so that PATH never decides which program runs as root.
struct FormatTools {
    std::string sfdisk = "/usr/sbin/sfdisk";
    std::string mkfsVfat = "/usr/sbin/mkfs.vfat";
    std::string mkfsNtfs = "/usr/sbin/mkfs.ntfs";
    std::string mkfsExfat = "/usr/sbin/mkfs.exfat";
};

// Partition and file system; an error says which step failed. The file system code and the
// label are checked before anything else happens.
platform::Expected<void> FormatDiskWithTools(const FormatDisk& disk, const FormatJob& job,
                                             const FormatTools& tools = {});

// The sfdisk script for a file system.
std::string PartitionScript(int fileSystem);

}  // namespace fabtool::engine
