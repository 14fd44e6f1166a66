#include "platform/HostNotions.h"

#include <cctype>

#include "platform/LinuxSystem.h"

namespace platform {
namespace {

// "nvme" followed by digits only: a controller, not a fabrics or subsystem entry.
bool IsControllerName(const std::string& name) {
    if (name.rfind("nvme", 0) != 0 || name.size() == 4) return false;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

int CountNvmeControllers(LinuxSystem& system) {
    int count = 0;
    for (const auto& name : system.ListDirectory("/sys/class/nvme"))
        if (IsControllerName(name)) ++count;
    return count;
}

int CountNvmeDisks(LinuxSystem& system) {
    int count = 0;
    for (const auto& name : system.ListDirectory("/sys/class/block")) {
        // nvme0n1 is a namespace; nvme0n1p1 a partition of it; nvme0c0n1 a path of a shared one.
        if (name.rfind("nvme", 0) != 0) continue;
        if (name.find('p') != std::string::npos || name.find('c') != std::string::npos) continue;
        ++count;
    }
    return count;
}

std::filesystem::path FixedUsbPortFilePath(const std::filesystem::path& toolFolder, const std::string& setting) {
    if (!setting.empty()) return std::filesystem::path(setting);
    return toolFolder / "FixUsbPort.set";
}

}  // namespace platform
