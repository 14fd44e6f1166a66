#include "LoopDevice.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fabtool::engine {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

constexpr const char* kControl = "/dev/loop-control";

// Binds fd's loop device to the backing file: the one-call form where the kernel has it, the
// older two-step form otherwise.
int Bind(int loopFd, int backingFd, std::uint64_t offset, std::uint64_t size) {
    loop_info64 info{};
    info.lo_offset = offset;
    info.lo_sizelimit = size;
    // Gone by itself once the last user closes it: a crash never leaves a drive mapped.
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
#ifdef LOOP_CONFIGURE
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backingFd);
    config.info = info;
    if (::ioctl(loopFd, LOOP_CONFIGURE, &config) == 0) return 0;
    if (errno != EINVAL && errno != ENOTTY) return errno;
#endif
    if (::ioctl(loopFd, LOOP_SET_FD, backingFd) != 0) return errno;
    if (::ioctl(loopFd, LOOP_SET_STATUS64, &info) != 0) {
        const int error = errno;
        (void)::ioctl(loopFd, LOOP_CLR_FD, 0);
        return error;
    }
    return 0;
}

}  // namespace

LoopDevice::~LoopDevice() { (void)Detach(); }

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LoopDevice& LoopDevice::operator=(LoopDevice&& other) noexcept {
    if (this != &other) {
        (void)Detach();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

platform::Expected<void> LoopDevice::Available() {
    const int control = ::open(kControl, O_RDWR | O_CLOEXEC);
    if (control < 0)
        return platform::MakeError(std::string("loop devices cannot be made here (") + kControl + ": " +
                                   ErrnoText(errno) + ")");
    ::close(control);
    return {};
}

platform::Expected<LoopDevice> LoopDevice::Attach(const std::string& backing, std::uint64_t offsetBytes,
                                                  std::uint64_t sizeBytes) {
    const int backingFd = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (backingFd < 0) return platform::MakeError(backing + ": cannot open: " + ErrnoText(errno));
    const int control = ::open(kControl, O_RDWR | O_CLOEXEC);
    if (control < 0) {
        const int error = errno;
        ::close(backingFd);
        return platform::MakeError(std::string("loop devices cannot be made here (") + kControl + ": " +
                                   ErrnoText(error) + ")");
    }
    // Another port may take the same free device between the query and the bind: ask again.
    std::string lastError = "no free loop device";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            lastError = std::string("no free loop device: ") + ErrnoText(errno);
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int loopFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (loopFd < 0) {
            lastError = path + ": cannot open: " + ErrnoText(errno);
            break;
        }
        const int error = Bind(loopFd, backingFd, offsetBytes, sizeBytes);
        if (error == 0) {
            ::close(control);
            ::close(backingFd);
            LoopDevice device;
            device.path_ = path;
            device.fd_ = loopFd;
            return device;
        }
        ::close(loopFd);
        lastError = path + ": cannot map " + backing + ": " + ErrnoText(error);
        if (error != EBUSY) break;
    }
    ::close(control);
    ::close(backingFd);
    return platform::MakeError(lastError);
}

bool LoopDevice::Maps(const std::string& backing) const {
    if (fd_ < 0) return false;
    loop_info64 info{};
    struct stat st {};
    if (::ioctl(fd_, LOOP_GET_STATUS64, &info) != 0 || ::stat(backing.c_str(), &st) != 0) return false;
    return info.lo_device == st.st_dev && info.lo_inode == st.st_ino;
}

platform::Expected<void> LoopDevice::Detach() {
    if (fd_ < 0) return {};
    std::string error;
    if (::fsync(fd_) != 0) error = path_ + ": cannot write out: " + ErrnoText(errno);
    // With the auto-clear flag the kernel detaches once the last user closes; the explicit call
    // makes it happen now, while the tools that used it have all ended.
    (void)::ioctl(fd_, LOOP_CLR_FD, 0);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    if (!error.empty()) return platform::MakeError(error);
    return {};
}

}  // namespace fabtool::engine
