#pragma once
// The Linux kernel as the device code sees it: device nodes, ioctls and the files of sysfs,
// procfs and /dev. The real-device code makes every call through this interface, so tests point
// it at a temporary tree and stand in for the device calls.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LinuxSystem {
public:
    virtual ~LinuxSystem() = default;
    // A descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual void Close(int fd) = 0;
    // The ioctl's result (>= 0), or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    // Names in a directory, unsorted; empty when it cannot be read.
    virtual std::vector<std::string> ListDirectory(const std::string& path) = 0;
    // Target of a symbolic link.
    virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
    // At most maxBytes of a (sysfs) file.
    virtual std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) = 0;
    // Writes text to an existing (sysfs control) file: 0 or -errno.
    virtual int WriteFile(const std::string& path, std::string_view text) = 0;
};

// The kernel's files (sysfs, procfs, /dev) and its calls, every absolute path taken below root.
// The default root is the host's own; tests point it at a temporary tree and override the
// device calls.
class HostLinuxSystem : public LinuxSystem {
public:
    explicit HostLinuxSystem(std::filesystem::path root = "/");
    int Open(const std::string& path, int flags) override;
    void Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    std::vector<std::string> ListDirectory(const std::string& path) override;
    std::optional<std::string> ReadLink(const std::string& path) override;
    std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override;
    int WriteFile(const std::string& path, std::string_view text) override;

protected:
    std::string Under(const std::string& path) const;

private:
    std::string root_;   // without a trailing '/'; empty for the host's own root
};

std::shared_ptr<LinuxSystem> RealLinuxSystem();

}  // namespace platform
