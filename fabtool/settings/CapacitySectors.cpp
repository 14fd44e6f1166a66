/*
 * Turns a capacity method and its texts into a sector count, and divides a drive's LBAs between an
 * SLC and a TLC namespace. For the capacity, the helpers return no value when a size does not fit,
 * and ComputeCapacitySectors answers that with the current capacity and a flag. For the split, the
 * LBA count is first turned back into whole gigabytes, each share is taken in hundredths of a
 * gigabyte, and IdemaHundredths turns those into LBAs. The functions keep no state between calls.
 */
#include "CapacitySectors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "GenericHelpers.h"

namespace fabtool::settings {

// 21168 is what remains of the 50 GB base: 97,696,368 - 50 x 1,953,504. From 2,199 GB on the
// result wraps, so sizes read from texts go through FittingIdema instead.
std::uint32_t IdemaSectors(std::uint32_t gigabytes) { return gigabytes * 1953504u + 21168u; }

namespace {

constexpr std::uint64_t kIdema50 = 97696368u;
constexpr std::uint64_t kPerGigabyteLbas = 1953504u;

// IDEMA of hundredths of a gigabyte, rounded down to a multiple of 8 LBAs.
std::uint64_t IdemaHundredths(std::uint64_t h) {
    std::uint64_t sectors;
    // Everything is scaled by 100 until the final division, so fractions of a gigabyte need no
    // floating point. The two branches keep the unsigned difference from 50 GB (h = 5000) from
    // going below zero.
    if (h >= 5000) sectors = (9769636800ull + kPerGigabyteLbas * (h - 5000)) / 100;
    else {
        std::uint64_t less = kPerGigabyteLbas * (5000 - h);
        sectors = less >= 9769636800ull ? 0 : (9769636800ull - less) / 100;
    }
    return sectors & ~std::uint64_t{7};
}


// IDEMA count of a size in gigabytes (or, for "TB" texts, in units of 1,024 GB), computed wide so
// that a size past the 32-bit field is seen instead of wrapping into a smaller, wrong capacity.
std::optional<std::uint32_t> FittingIdema(std::int64_t units, std::uint64_t sectorsPerUnit) {
    if (units < 0) return std::nullopt;
    auto count = static_cast<std::uint64_t>(units);
    // The limit is divided out before multiplying, so the test itself cannot overflow. With
    // 1,953,504 sectors per unit 2,198 is the largest count that passes, with the TB unit 2.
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
        case 1: {
            // A size of no number ("GB") reads as 0: like a negative one it names no drive.
            const bool terabytes = diskSize.find("TB") != std::string_view::npos;
            if (!terabytes && diskSize.find("GB") == std::string_view::npos) return current;
            const std::int32_t units = ParseSignedDec(diskSize, terabytes ? 3 : 5);
            // Zero has to be stopped here, because FittingIdema would accept it and return 21,168
            // sectors.
            if (units > 0) sized = FittingIdema(units, terabytes ? 2000388096u : 1953504u);
            break;
        }
        case 2: sized = ManualNumber(manualSize, false); break;
        case 3: sized = ManualNumber(manualSize, true); break;
        case 4:
            // An index outside the four presets keeps the current capacity without raising the
            // flag.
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
    // The record's own capacity goes in as the current value, so a refused size stores back what
    // was there.
    r.CapacitySectors = ComputeCapacitySectors(r.CapacityMethod, r.DiskSize, r.ManualSize, r.DiskSizeIndex,
                                               r.CapacitySectors, &outOfRange);
    return !outOfRange;
}

std::uint64_t IdemaSectors64(std::uint64_t gigabytes) { return gigabytes * kPerGigabyteLbas + 21168u; }

std::uint64_t IdemaGigabytes(std::uint64_t l) {
    // Above the base the division drops a partial gigabyte; below it the dropped part belongs to
    // the gap, so the result rounds up.
    if (l >= kIdema50) return 50 + (l - kIdema50) / kPerGigabyteLbas;
    return 50 - (kIdema50 - l) / kPerGigabyteLbas;
}

std::uint64_t SlcNamespaceSectors(std::uint64_t gigabytes, std::uint32_t percent) {
    if (percent == 0) return 0;
    // Gigabytes times percent is already in hundredths of a gigabyte, and the SLC namespace gets a
    // third of its share: 480 GB at 30 percent gives 4800, or 48 GB, which is 93,789,360 LBAs.
    return IdemaHundredths(gigabytes * percent / 3);
}

std::uint64_t TlcNamespaceSectors(std::uint64_t gigabytes, std::uint32_t percent) {
    if (percent >= 100) return 0;
    // The TLC share is not divided: the same 480 GB at 30 percent leaves 480 x 70 = 33600, or 336
    // GB.
    return IdemaHundredths(gigabytes * (100 - percent));
}

NamespaceSplit SplitCapacityBySlcPercent(std::uint64_t lbaCount, std::uint32_t percent) {
    std::uint64_t c = IdemaGigabytes(lbaCount);
    return {SlcNamespaceSectors(c, percent), TlcNamespaceSectors(c, percent)};
}

}  // namespace fabtool::settings
