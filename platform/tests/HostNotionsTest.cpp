/*
 * Counts NVMe controllers and disks in a miniature sysfs built under the temporary directory, then
 * checks which path the USB port setting yields.
 */
#include "platform/HostNotions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/LinuxSystem.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(HostNotions, NvmeCountsFromSysfs) {
    // The process id keeps test processes running at the same time out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("host_notions_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Two of these three count, because "nvme-subsystem" shares the prefix but has no controller
    // number.
    for (const char* name : {"nvme0", "nvme1", "nvme-subsystem"}) fs::create_directories(root / "sys/class/nvme" / name);
    for (const char* name : {"nvme0n1", "nvme0n1p1", "nvme0n2", "nvme1c1n1", "sda", "loop0"})
        fs::create_directories(root / "sys/class/block" / name);
    HostLinuxSystem system(root);
    EXPECT_EQ(CountNvmeControllers(system), 2);
    EXPECT_EQ(CountNvmeDisks(system), 2) << "namespaces only: no partitions, no multipath legs";
    fs::remove_all(root);
}

TEST(HostNotions, FixedUsbPortFileIsASetting) {
    // An empty setting falls back to the file in the tool's folder; a given path replaces it
    // whole.
    EXPECT_EQ(FixedUsbPortFilePath("/opt/tool", ""), fs::path("/opt/tool/FixUsbPort.set"));
    EXPECT_EQ(FixedUsbPortFilePath("/opt/tool", "/etc/station/ports.set"), fs::path("/etc/station/ports.set"));
    EXPECT_TRUE(HostTakesWindows10Branch());
}

}  // namespace
}  // namespace platform
