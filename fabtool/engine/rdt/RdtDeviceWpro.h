#pragma once
// The WPRO count of a drive, read over the program's device layer for the product-level grade.
#include "RdtResult.h"

namespace fabtool {

class VX4807;

class RdtDeviceWpro final : public RdtWproSource {
public:
    explicit RdtDeviceWpro(VX4807& device) : device_(device) {}
    // The signed count at byte 8 of the WPRO page, less one when above 0; -1 when unreadable.
    std::int32_t ReadWproCount() override;

private:
    VX4807& device_;
};

}  // namespace fabtool
