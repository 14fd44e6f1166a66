#pragma once
// The user capacity of a drive in 512-byte sectors from the Parameter page's capacity method,
// disk-size text and manual number, by the IDEMA LBA formula
// 97,696,368 + 1,953,504 x (gigabytes - 50). The configuration reader runs it right after it has
// read the three keys, so the capacity always matches the configuration as saved.
#include <cstdint>
#include <string_view>

#include "TestProcedureStruct.h"

namespace fabtool::settings {

// IDEMA sector count of a drive of gigabytes GB, in 32-bit unsigned arithmetic.
std::uint32_t IdemaSectors(std::uint32_t gigabytes);

// The capacity for method 0 "Default", 1 "IDEMA", 2 "Manual", 3 "Manual IDEMA", 4 "SLC Mode";
// current is kept where the method and texts name no size. A size that is negative or does not fit
// the 32-bit field also keeps current (a wrapped count would make a smaller drive than asked for)
// and sets *outOfRange; so does an IDEMA size of 0 or of no number ("GB").
std::uint32_t ComputeCapacitySectors(std::int32_t capacityMethod, std::string_view diskSize,
                                     std::string_view manualSize, std::int32_t diskSizeIndex,
                                     std::uint32_t current, bool* outOfRange = nullptr);
// The same on the record's fields, stored into CapacitySectors; false when the size named is
// out of range and the capacity was left as it was.
bool ComputeCapacitySectors(TestProcedureStruct& record);

// IDEMA LBA count of a drive of gigabytes GB, in 64 bits.
std::uint64_t IdemaSectors64(std::uint64_t gigabytes);

// The split of a drive's LBAs into an SLC and a TLC namespace by the SLC share in percent, each
// an IDEMA size rounded down to 8 LBAs (the Parameter page's re-creation and the run's SLC
// namespace step use the same rule).
std::uint64_t IdemaGigabytes(std::uint64_t lbaCount);
std::uint64_t SlcNamespaceSectors(std::uint64_t gigabytes, std::uint32_t percent);
std::uint64_t TlcNamespaceSectors(std::uint64_t gigabytes, std::uint32_t percent);
struct NamespaceSplit {
    std::uint64_t slc = 0, tlc = 0;
    friend bool operator==(const NamespaceSplit&, const NamespaceSplit&) = default;
};
NamespaceSplit SplitCapacityBySlcPercent(std::uint64_t lbaCount, std::uint32_t percent);

}  // namespace fabtool::settings
