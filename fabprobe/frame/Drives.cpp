#include "frame/Drives.h"

namespace fabprobe {

std::atomic<std::uint8_t> gOpenDriveCount{0};

std::optional<std::int32_t> DriveIndexOf(DriveRef drive) {
    if (!drive) return std::nullopt;
    const std::uint8_t number = *static_cast<const std::uint8_t*>(drive);
    if (number == 0 || number > gOpenDriveCount.load(std::memory_order_relaxed)) return std::nullopt;
    return static_cast<std::int32_t>(number) - 1;
}

}  // namespace fabprobe
