#include "NvmeIoctlAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vendorlib {
namespace {

std::uint32_t Word(const std::uint8_t* block, int n) {
    const std::uint8_t* p = block + n * 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Failures the kernel reports itself (no device, bad argument, time-out) get their errno
// above 16 bits with a non-zero low byte, apart from every NVMe status.
constexpr std::uint32_t kErrnoFailure = 0x20000;

class Linux final : public NvmeSystem {
public:
    std::vector<int> ControllerNumbers() override {
        std::vector<int> numbers;
        DIR* dir = ::opendir("/dev");
        if (!dir) return numbers;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "nvme", 4) != 0 || name[4] == '\0') continue;
            int number = 0;
            bool digits = true;
            for (const char* c = name + 4; *c; ++c) {
                if (*c < '0' || *c > '9' || number > 100000) {
                    digits = false;
                    break;
                }
                number = number * 10 + (*c - '0');
            }
            if (digits) numbers.push_back(number);
        }
        ::closedir(dir);
        return numbers;
    }
    int OpenDevice(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }
    void CloseDevice(int fd) override { ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override { return ::pread(fd, buffer, size, offset); }
    ssize_t WriteAt(int fd, const void* buffer, std::size_t size, off_t offset) override {
        return ::pwrite(fd, buffer, size, offset);
    }
    std::string ReadText(const std::string& path) override {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }
};

}  // namespace

NvmeSystem& LinuxNvmeSystem() {
    static Linux system;
    return system;
}

NvmeIoctlAccess::~NvmeIoctlAccess() { Close(); }

std::uint32_t NvmeIoctlAccess::StatusOf(int ioctlResult, int error) {
    if (ioctlResult == 0) return 0;
    if (ioctlResult < 0) {
        const auto code = static_cast<std::uint32_t>(error) & 0xFF;
        return kErrnoFailure | (code ? code : 0xFF);
    }
    const auto status = static_cast<std::uint32_t>(ioctlResult) & 0x7FFF;
    // A status whose code byte is 0 (a command-specific type) still is a failure: keep it
    // visible in the low byte.
    return (status & 0xFF) ? status : (status << 8) | 0xFE;
}

int NvmeIoctlAccess::Open() {
    Close();
    auto numbers = system_.ControllerNumbers();
    std::sort(numbers.begin(), numbers.end());
    for (int number : numbers) {
        const int fd = system_.OpenDevice("/dev/nvme" + std::to_string(number));
        if (fd < 0) continue;
        controllers_.push_back({number, fd, -1, 0});
        if (controllers_.size() == 255) break;
    }
    return static_cast<int>(controllers_.size());
}

void NvmeIoctlAccess::Close() {
    for (auto& c : controllers_) {
        if (c.fd >= 0) system_.CloseDevice(c.fd);
        if (c.namespaceFd >= 0) system_.CloseDevice(c.namespaceFd);
    }
    controllers_.clear();
}

NvmeIoctlAccess::Controller* NvmeIoctlAccess::At(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= controllers_.size()) return nullptr;
    return &controllers_[static_cast<std::size_t>(index)];
}

std::uint32_t NvmeIoctlAccess::Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!command || (length > 0 && !data)) return kBadArgument;
    nvme_admin_cmd cmd{};
    cmd.opcode = command[0];
    cmd.flags = command[1];
    cmd.nsid = Word(command, 1);
    cmd.cdw2 = Word(command, 2);
    cmd.cdw3 = Word(command, 3);
    cmd.addr = length ? reinterpret_cast<std::uintptr_t>(data) : 0;
    cmd.data_len = length;
    cmd.cdw10 = Word(command, 10);
    cmd.cdw11 = Word(command, 11);
    cmd.cdw12 = Word(command, 12);
    cmd.cdw13 = Word(command, 13);
    cmd.cdw14 = Word(command, 14);
    cmd.cdw15 = Word(command, 15);
    cmd.timeout_ms = c->timeoutSeconds * 1000u;
    errno = 0;
    const int result = system_.Ioctl(c->fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    return StatusOf(result, errno);
}

int NvmeIoctlAccess::NamespaceFd(Controller& c) {
    std::lock_guard guard(namespaceOpenLock_);   // only the first access of each drive
    if (c.namespaceFd < 0) c.namespaceFd = system_.OpenDevice("/dev/nvme" + std::to_string(c.number) + "n1");
    return c.namespaceFd;
}

std::uint32_t NvmeIoctlAccess::ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!buffer && count) return kBadArgument;
    const int fd = NamespaceFd(*c);
    if (fd < 0) return kErrnoFailure | ENODEV;
    const std::size_t bytes = static_cast<std::size_t>(count) * 512;
    const ssize_t n = system_.ReadAt(fd, buffer, bytes, static_cast<off_t>(lba * 512));
    return n == static_cast<ssize_t>(bytes) ? 0 : kErrnoFailure | EIO;
}

std::uint32_t NvmeIoctlAccess::WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!buffer && count) return kBadArgument;
    const int fd = NamespaceFd(*c);
    if (fd < 0) return kErrnoFailure | ENODEV;
    const std::size_t bytes = static_cast<std::size_t>(count) * 512;
    const ssize_t n = system_.WriteAt(fd, buffer, bytes, static_cast<off_t>(lba * 512));
    return n == static_cast<ssize_t>(bytes) ? 0 : kErrnoFailure | EIO;
}

// The kernel driver stays bound: stopping it is a no-op, recovering it resets the controller.
std::uint32_t NvmeIoctlAccess::StopDriver(int index) { return At(index) ? 0 : kNoDrive; }

std::uint32_t NvmeIoctlAccess::RecoverDriver(int index) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    errno = 0;
    const int result = system_.Ioctl(c->fd, NVME_IOCTL_RESET, nullptr);
    return StatusOf(result, errno);
}

std::uint32_t NvmeIoctlAccess::BusChanged(int index) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    errno = 0;
    const int result = system_.Ioctl(c->fd, NVME_IOCTL_RESCAN, nullptr);
    return StatusOf(result, errno);
}

std::uint32_t NvmeIoctlAccess::SetTimeout(int index, std::uint32_t seconds) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    c->timeoutSeconds = seconds;
    return 0;
}

// There is no way to send a shutdown notification from user space while the kernel owns the
// controller; say so rather than pretend.
std::uint32_t NvmeIoctlAccess::ShutdownNotification(int index) { return At(index) ? kErrnoFailure | EOPNOTSUPP : kNoDrive; }

std::uint32_t NvmeIoctlAccess::Attribute(int index) { return At(index) ? kAttributeRestartDriver : 0; }

bool NvmeIoctlAccess::LocationWord(int index, std::uint32_t& word) {
    Controller* c = At(index);
    if (!c) return false;
    // "0000:03:00.0": domain, bus, device, function.
    const std::string address = system_.ReadText("/sys/class/nvme/nvme" + std::to_string(c->number) + "/address");
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    if (std::sscanf(address.c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function) != 4) return false;
    word = (bus & 0xFF) << 16 | (function & 0xFF) << 8 | (device & 0xFF);
    return true;
}

int NvmeIoctlAccess::PhysicalId(int index) { return At(index) ? index : -1; }

bool NvmeIoctlAccess::UsbPortWord(int, std::uint32_t&) { return false; }

}  // namespace vendorlib
