#include "RdtDeviceWpro.h"

#include <vector>

#include "NvmeController.h"

namespace fabtool {

std::int32_t RdtDeviceWpro::ReadWproCount() {
    std::vector<std::uint8_t> flashId(2048, 0);
    if (device_.ReadFlashId(flashId, 0) != 0) return -1;
    const std::size_t sectors = flashId[1091];
    // A page without room for the count is no answer.
    if (sectors == 0) return -1;
    std::vector<std::uint8_t> page(sectors * 512, 0);
    if (device_.ReadWproPage(page, 3, 0) != 0) return -1;
    const auto v = static_cast<std::int16_t>(page[8] | page[9] << 8);
    return v > 0 ? v - 1 : v;
}

}  // namespace fabtool
