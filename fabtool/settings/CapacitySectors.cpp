#include "CapacitySectors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "GenericHelpers.h"

namespace fabtool::settings {

std::uint32_t IdemaSectors(std::uint32_t gigabytes) { return gigabytes * 1953504u + 21168u; }

namespace {

// IDEMA count of a size in gigabytes (or, for "TB" texts, in units of 1,024 GB), computed wide so
// that a size past the 32-bit field is seen instead of wrapping into a smaller, wrong capacity.
std::optional<std::uint32_t> FittingIdema(std::int64_t units, std::uint64_t sectorsPerUnit) {
    if (units < 0) return std::nullopt;
    auto count = static_cast<std::uint64_t>(units);
    if (count > (std::uint64_t{UINT32_MAX} - 21168u) / sectorsPerUnit) return std::nullopt;
    return static_cast<std::uint32_t>(count * sectorsPerUnit + 21168u);
}

std::optional<std::uint32_t> ManualNumber(std::string_view text, bool gigabytes) {
    bool outOfRange = false;
    std::uint64_t n = ParseDec64(text, static_cast<int>(text.size()), &outOfRange);
    if (outOfRange || n > UINT32_MAX) return std::nullopt;
    if (gigabytes) return FittingIdema(static_cast<std::int64_t>(n), 1953504u);
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::uint32_t ComputeCapacitySectors(std::int32_t capacityMethod, std::string_view diskSize,
                                     std::string_view manualSize, std::int32_t diskSizeIndex,
                                     std::uint32_t current, bool* outOfRange) {
    // The SLC-mode presets: IDEMA of 81.5, 162.5, 325 and 650 GB.
    static constexpr std::array<std::uint32_t, 4> kSlcMode = {159231744u, 317465568u, 634909968u,
                                                              1269798768u};
    if (outOfRange) *outOfRange = false;
    std::optional<std::uint32_t> sized;
    switch (capacityMethod) {
        case 0: return 0;
        case 1:
            if (diskSize.find("TB") != std::string_view::npos)
                sized = FittingIdema(ParseSignedDec(diskSize, 3), 2000388096u);
            else if (diskSize.find("GB") != std::string_view::npos)
                sized = FittingIdema(ParseSignedDec(diskSize, 5), 1953504u);
            else
                return current;
            break;
        case 2: sized = ManualNumber(manualSize, false); break;
        case 3: sized = ManualNumber(manualSize, true); break;
        case 4:
            if (diskSizeIndex >= 0 && diskSizeIndex < static_cast<std::int32_t>(kSlcMode.size()))
                return kSlcMode[static_cast<std::size_t>(diskSizeIndex)];
            return current;
        default: return current;
    }
    if (sized) return *sized;
    if (outOfRange) *outOfRange = true;
    return current;
}

bool ComputeCapacitySectors(TestProcedureStruct& r) {
    bool outOfRange = false;
    r.CapacitySectors = ComputeCapacitySectors(r.CapacityMethod, r.DiskSize, r.ManualSize, r.DiskSizeIndex,
                                               r.CapacitySectors, &outOfRange);
    return !outOfRange;
}

}  // namespace fabtool::settings
