#pragma once
// A loop device over a file or a block device, for as long as the object lives. The post-run
// formatting maps a simulated drive's namespace file as its disk, and the partition of any disk
// as a device of its own, so the file-system tools never need the kernel's partition nodes
// (which a host without udev or a container does not make for loop devices).
//
// Loop devices need root and the kernel's loop support; without them Attach says so, and the
// format step reports that it cannot run.
#include <cstdint>
#include <string>

#include "platform/Expected.h"

namespace fabtool::engine {

class LoopDevice {
public:
    LoopDevice() = default;
    ~LoopDevice();
    LoopDevice(LoopDevice&& other) noexcept;
    LoopDevice& operator=(LoopDevice&& other) noexcept;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // sizeBytes 0 = to the end of the backing file.
    static platform::Expected<LoopDevice> Attach(const std::string& backing, std::uint64_t offsetBytes,
                                                 std::uint64_t sizeBytes);
    // Whether this host can make loop devices at all; the reason when it cannot.
    static platform::Expected<void> Available();

    const std::string& path() const { return path_; }
    // True when the loop device maps exactly this file (same device and inode).
    bool Maps(const std::string& backing) const;
    // Writes out what the device holds and detaches it.
    platform::Expected<void> Detach();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace fabtool::engine
