#pragma once
// The few notions of the Windows design that the power sequences and the port panels ask about,
// each given one meaning on this host:
// - the system's version: the sequences that branch on "Windows 10" take that branch here;
// - NVMe controllers and NVMe disks present: the kernel's nvme class devices (controllers) and
//   its nvme block devices that are whole disks (namespaces), read from sysfs below a root;
// - the fixed USB port file: a setting of the station, with the design's own name as default.
// The system disk is the device layer's decision (the enumerator marks it); drive letters are
// the short names the device layer gives, which on this host are physical-drive names.
#include <filesystem>
#include <string>

namespace platform {

class LinuxSystem;

inline bool HostTakesWindows10Branch() { return true; }

int CountNvmeControllers(LinuxSystem& system);
int CountNvmeDisks(LinuxSystem& system);

// [OPTION] FixUsbPortFile when set, else "FixUsbPort.set" in the tool folder.
std::filesystem::path FixedUsbPortFilePath(const std::filesystem::path& toolFolder, const std::string& setting);

}  // namespace platform
