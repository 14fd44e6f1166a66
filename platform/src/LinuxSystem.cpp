/*
 * Carries out file and device calls on the host, putting each path below a fixed root so that a
 * copied or temporary tree can stand in for the real one. Open, Ioctl and WriteFile report failure
 * as a negative errno, ReadLink and ReadFile as nullopt, and ListDirectory as an empty list, which
 * looks the same as an empty directory.
 */
#include "platform/LinuxSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

namespace platform {

// Trailing slashes are cut because Under simply joins the strings: "/" becomes an empty root, and
// "/tmp/host/" with "/sys" gives "/tmp/host/sys".
HostLinuxSystem::HostLinuxSystem(std::filesystem::path root) : root_(root.lexically_normal().string()) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string HostLinuxSystem::Under(const std::string& path) const { return root_ + path; }

int HostLinuxSystem::Open(const std::string& path, int flags) {
    int fd = ::open(Under(path).c_str(), flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

void HostLinuxSystem::Close(int fd) { ::close(fd); }

int HostLinuxSystem::Ioctl(int fd, unsigned long request, void* argument) {
    int result = ::ioctl(fd, request, argument);
    return result >= 0 ? result : -errno;
}

std::vector<std::string> HostLinuxSystem::ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(Under(path).c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> HostLinuxSystem::ReadLink(const std::string& path) {
    char target[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink(Under(path).c_str(), target, sizeof target - 1);
    if (n < 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

std::optional<std::string> HostLinuxSystem::ReadFile(const std::string& path, std::size_t maxBytes) {
    std::ifstream in(Under(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
    // A file shorter than maxBytes puts the stream in a failed state, yet gcount still holds the
    // bytes that arrived.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

int HostLinuxSystem::WriteFile(const std::string& path, std::string_view text) {
    // sysfs control files take one write; no create, no truncate of anything else.
    int fd = ::open(Under(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    ssize_t n = ::write(fd, text.data(), text.size());
    // errno is taken before close can overwrite it, and a partial write counts as EIO.
    int error = n < 0 ? errno : (static_cast<std::size_t>(n) == text.size() ? 0 : EIO);
    ::close(fd);
    return -error;
}

std::shared_ptr<LinuxSystem> RealLinuxSystem() {
    static auto system = std::make_shared<HostLinuxSystem>();
    return system;
}
}  // namespace platform
