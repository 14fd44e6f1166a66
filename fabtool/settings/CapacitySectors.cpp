#include "CapacitySectors.h"

#include <array>
#include <string>

#include "GenericHelpers.h"

namespace fabtool::settings {

std::uint32_t IdemaSectors(std::uint32_t gigabytes) { return gigabytes * 1953504u + 21168u; }

std::uint32_t ComputeCapacitySectors(std::int32_t capacityMethod, std::string_view diskSize,
                                     std::string_view manualSize, std::int32_t diskSizeIndex,
                                     std::uint32_t current) {
    // The SLC-mode presets: IDEMA of 81.5, 162.5, 325 and 650 GB.
    static constexpr std::array<std::uint32_t, 4> kSlcMode = {159231744u, 317465568u, 634909968u,
                                                              1269798768u};
    switch (capacityMethod) {
        case 0: return 0;
        case 1:
            if (diskSize.find("TB") != std::string_view::npos)
                return static_cast<std::uint32_t>(ParseSignedDec(diskSize, 3)) * 2000388096u + 21168u;
            if (diskSize.find("GB") != std::string_view::npos)
                return IdemaSectors(static_cast<std::uint32_t>(ParseSignedDec(diskSize, 5)));
            return current;
        case 2: return static_cast<std::uint32_t>(ParseDec64(manualSize, static_cast<int>(manualSize.size())));
        case 3:
            return IdemaSectors(
                static_cast<std::uint32_t>(ParseDec64(manualSize, static_cast<int>(manualSize.size()))));
        case 4:
            if (diskSizeIndex >= 0 && diskSizeIndex < static_cast<std::int32_t>(kSlcMode.size()))
                return kSlcMode[static_cast<std::size_t>(diskSizeIndex)];
            return current;
        default: return current;
    }
}

void ComputeCapacitySectors(TestProcedureStruct& r) {
    r.CapacitySectors =
        ComputeCapacitySectors(r.CapacityMethod, r.DiskSize, r.ManualSize, r.DiskSizeIndex, r.CapacitySectors);
}

}  // namespace fabtool::settings
